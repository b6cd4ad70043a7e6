// The safetensors header: what a good one yields, and a table of broken ones, each refused
// with the reason a user reads.
#include "platform/linux/speech/whisper/safetensors.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/speech/whisper/model_format_error.h"

namespace {

namespace lb = platform::linux_backend;

// A file: the length of the header, the header, then `dataSize` bytes of data.
std::string fileOf(const std::string& header, std::size_t dataSize) {
  std::string file;
  for (int i = 0; i < 8; ++i) file.push_back(static_cast<char>((header.size() >> (8 * i)) & 0xff));
  return file + header + std::string(dataSize, '\0');
}

std::vector<lb::SafetensorsTensor> parse(const std::string& file) {
  const auto length = lb::safetensorsHeaderLength(file, file.size());
  return lb::parseSafetensorsHeader(std::string_view(file).substr(8, length), file.size());
}

TEST(SafetensorsHeader, GivesEachTensorItsTypeShapeAndBytesInTheFile) {
  const std::string header = R"({"__metadata__":{"format":"pt"},)"
                             R"("b":{"dtype":"F16","shape":[3],"data_offsets":[24,30]},)"
                             R"("a":{"dtype":"F32","shape":[2,3],"data_offsets":[0,24]},)"
                             R"("c":{"dtype":"BF16","shape":[],"data_offsets":[30,32]}})";
  const auto tensors = parse(fileOf(header, 32));
  ASSERT_EQ(tensors.size(), 3u);
  const std::uint64_t data = 8 + header.size();
  EXPECT_EQ(tensors[0].name, "a");
  EXPECT_EQ(tensors[0].dtype, lb::SafetensorsDtype::F32);
  EXPECT_EQ(tensors[0].shape, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(tensors[0].begin, data);
  EXPECT_EQ(tensors[0].end, data + 24);
  EXPECT_EQ(tensors[0].elementCount(), 6u);
  EXPECT_EQ(tensors[1].name, "b");
  EXPECT_EQ(tensors[1].dtype, lb::SafetensorsDtype::F16);
  EXPECT_EQ(tensors[1].begin, data + 24);
  // A scalar has no extents and one element.
  EXPECT_EQ(tensors[2].dtype, lb::SafetensorsDtype::BF16);
  EXPECT_TRUE(tensors[2].shape.empty());
  EXPECT_EQ(tensors[2].elementCount(), 1u);
  EXPECT_EQ(tensors[2].end, data + 32);
}

TEST(SafetensorsHeader, AcceptsEmptyTensorsAndUnusedData) {
  const auto tensors = parse(fileOf(R"({"e":{"dtype":"F32","shape":[0,5],"data_offsets":[4,4]},)"
                                    R"("f":{"dtype":"F32","shape":[1],"data_offsets":[4,8]}})",
                                    16));
  ASSERT_EQ(tensors.size(), 2u);
  EXPECT_EQ(tensors[0].name, "e");
  EXPECT_EQ(tensors[0].begin, tensors[0].end);
}

TEST(SafetensorsHeader, RefusesALengthTheFileCannotHold) {
  const auto file = fileOf("{}", 0);
  EXPECT_THROW(lb::safetensorsHeaderLength(file, file.size() - 1), lb::ModelFormatError);
  EXPECT_THROW(lb::safetensorsHeaderLength(file.substr(0, 7), 7), lb::ModelFormatError);
  std::string huge = file;
  huge[7] = '\x7f';
  EXPECT_THROW(lb::safetensorsHeaderLength(huge, huge.size()), lb::ModelFormatError);
  EXPECT_EQ(lb::safetensorsHeaderLength(file, file.size()), 2u);
}

struct BrokenHeader {
  const char* what;
  std::string header;
  std::size_t dataSize;
  const char* reason;  // a part of the message

  friend void PrintTo(const BrokenHeader& broken, std::ostream* out) { *out << broken.what; }
};

class BrokenHeaders : public testing::TestWithParam<BrokenHeader> {};

TEST_P(BrokenHeaders, AreRefusedWithTheirReason) {
  const auto& broken = GetParam();
  try {
    parse(fileOf(broken.header, broken.dataSize));
    FAIL() << "accepted";
  } catch (const lb::ModelFormatError& error) {
    EXPECT_NE(std::string(error.what()).find(broken.reason), std::string::npos) << error.what();
  }
}

std::string entry(const std::string& name, const std::string& fields) {
  return "\"" + name + "\":{" + fields + "}";
}

INSTANTIATE_TEST_SUITE_P(
    SafetensorsHeader, BrokenHeaders,
    testing::Values(
        BrokenHeader{"truncated_json", R"({"a":{"dtype":"F32")", 0, "not valid JSON"},
        BrokenHeader{"a_list", "[]", 0, "not a JSON object"},
        BrokenHeader{"entry_not_object", R"({"a":[1]})", 0, "not an object"},
        BrokenHeader{"no_dtype", "{" + entry("a", R"("shape":[1],"data_offsets":[0,4])") + "}", 4,
                     "lacks"},
        BrokenHeader{"dtype_a_number",
                     "{" + entry("a", R"("dtype":1,"shape":[1],"data_offsets":[0,4])") + "}", 4,
                     "not a string"},
        BrokenHeader{"integer_dtype",
                     "{" + entry("a", R"("dtype":"I32","shape":[1],"data_offsets":[0,4])") + "}", 4,
                     "I32, which is not supported"},
        BrokenHeader{"shape_a_number",
                     "{" + entry("a", R"("dtype":"F32","shape":1,"data_offsets":[0,4])") + "}", 4,
                     "not a list"},
        BrokenHeader{"negative_extent",
                     "{" + entry("a", R"("dtype":"F32","shape":[-1],"data_offsets":[0,4])") + "}",
                     4, "non-negative whole number"},
        BrokenHeader{"fractional_extent",
                     "{" + entry("a", R"("dtype":"F32","shape":[1.5],"data_offsets":[0,4])") + "}",
                     4, "non-negative whole number"},
        BrokenHeader{"overflowing_shape",
                     "{" +
                         entry("a", R"("dtype":"F32","shape":[4294967296,4294967296],)"
                                    R"("data_offsets":[0,0])") +
                         "}",
                     0, "too large"},
        BrokenHeader{"overflowing_by_the_element_size",
                     "{" +
                         entry("a", R"("dtype":"F32","shape":[4611686018427387904],)"
                                    R"("data_offsets":[0,0])") +
                         "}",
                     0, "too large"},
        BrokenHeader{"one_offset",
                     "{" + entry("a", R"("dtype":"F32","shape":[1],"data_offsets":[0])") + "}", 4,
                     "not a pair"},
        BrokenHeader{"offsets_reversed",
                     "{" + entry("a", R"("dtype":"F32","shape":[1],"data_offsets":[4,0])") + "}", 4,
                     "outside its data"},
        BrokenHeader{"beyond_the_data",
                     "{" + entry("a", R"("dtype":"F32","shape":[2],"data_offsets":[0,8])") + "}", 7,
                     "outside its data"},
        BrokenHeader{"range_of_another_shape",
                     "{" + entry("a", R"("dtype":"F32","shape":[2],"data_offsets":[0,4])") + "}", 8,
                     "do not match its shape"},
        BrokenHeader{"range_of_another_type",
                     "{" + entry("a", R"("dtype":"F16","shape":[2],"data_offsets":[0,8])") + "}", 8,
                     "do not match its shape"},
        BrokenHeader{"overlapping",
                     "{" + entry("a", R"("dtype":"F32","shape":[2],"data_offsets":[0,8])") + "," +
                         entry("b", R"("dtype":"F32","shape":[2],"data_offsets":[4,12])") + "}",
                     12, "overlap"},
        BrokenHeader{"the_same_bytes",
                     "{" + entry("a", R"("dtype":"F32","shape":[2],"data_offsets":[0,8])") + "," +
                         entry("b", R"("dtype":"F16","shape":[4],"data_offsets":[0,8])") + "}",
                     8, "overlap"},
        BrokenHeader{"metadata_a_list", R"({"__metadata__":["pt"]})", 0, "__metadata__"},
        BrokenHeader{"metadata_value_a_number", R"({"__metadata__":{"n":1}})", 0, "__metadata__"}),
    [](const auto& test) { return std::string(test.param.what); });

}  // namespace
