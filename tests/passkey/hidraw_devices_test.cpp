// Finding FIDO security keys the system sees that this user cannot open.
#include "platform/linux/passkey/hidraw_devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/passkey/hid_report_descriptor.h"

namespace platform::linux_passkey {
namespace {

namespace fs = std::filesystem;
using Descriptor = std::vector<std::uint8_t>;

// The start of a FIDO key's report descriptor: Usage Page (0xF1D0), Usage (CTAPHID).
const Descriptor fido = {0x06, 0xD0, 0xF1, 0x09, 0x01, 0xA1, 0x01};
// A keyboard's: Usage Page (Generic Desktop), Usage (Keyboard).
const Descriptor keyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01};

TEST(DeclaresFidoUsagePage, ReadsUsagePageItemsOfEverySize) {
  const struct {
    const char* name;
    Descriptor descriptor;
    bool fido;
  } cases[] = {
      {"FIDO, two bytes", fido, true},
      {"FIDO, four bytes", {0x07, 0xD0, 0xF1, 0x00, 0x00, 0x09, 0x01}, true},
      {"keyboard", keyboard, false},
      {"FIDO after another page", {0x05, 0x01, 0x09, 0x06, 0x06, 0xD0, 0xF1}, true},
      // 0xF1D0 as the data of a Usage item, or of a long item, is no usage page.
      {"usage, not page", {0x0A, 0xD0, 0xF1}, false},
      {"long item", {0xFE, 0x02, 0x00, 0xD0, 0xF1, 0x05, 0x01}, false},
      {"cut short", {0x06, 0xD0}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(declaresFidoUsagePage(c.descriptor), c.fido) << c.name;
}

TEST(UnopenableFidoDevices, ListsFidoDevicesWhoseNodeCannotBeOpened) {
  const auto root = fs::temp_directory_path() / ("larkspire-hidraw-" + std::to_string(getpid()));
  fs::remove_all(root);
  const auto add = [&](const std::string& name, const Descriptor& descriptor, bool node) {
    fs::create_directories(root / "class" / name / "device");
    std::ofstream(root / "class" / name / "device" / "report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptor.data()),
               static_cast<std::streamsize>(descriptor.size()));
    fs::create_directories(root / "dev");
    if (node) std::ofstream(root / "dev" / name) << "";
  };
  add("hidraw0", fido, false);      // a FIDO key with no node this user can open
  add("hidraw1", keyboard, false);  // no FIDO key
  add("hidraw2", fido, true);       // a FIDO key libfido2 can open
  add("hidraw3", fido, false);
  const auto found = unopenableFidoDevices(root / "class", root / "dev");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].device, (root / "dev" / "hidraw0").string());
  EXPECT_EQ(found[0].reason, "No such file or directory");
  EXPECT_EQ(found[1].device, (root / "dev" / "hidraw3").string());
  EXPECT_TRUE(unopenableFidoDevices(root / "missing", root / "dev").empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace platform::linux_passkey
