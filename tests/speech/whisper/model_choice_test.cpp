// Every language the models transcribe is served, each with its own model and forced
// language; codes that are no language are not.
#include "platform/linux/speech/whisper/model_choice.h"

#include <gtest/gtest.h>

namespace {

using platform::Locale;
using platform::linux_backend::modelChoiceFor;

TEST(ModelChoice, AnswersTheEquivalentLocaleWithItsModelAndLanguage) {
  struct Case {
    const char* asked;
    const char* served;
    const char* language;
    const char* model;
  };
  for (const auto& [asked, served, language, model] : {
           Case{"en-US", "en-US", "en", "base.en"},
           Case{"en_US", "en-US", "en", "base.en"},
           Case{"en_GB.UTF-8", "en-GB", "en", "base.en"},
           Case{"en-US-POSIX", "en-US", "en", "base.en"},
           Case{"en", "en", "en", "base.en"},
           Case{"fr-CA", "fr-CA", "fr", "base"},
           Case{"de_DE", "de-DE", "de", "base"},
           Case{"es-419", "es-419", "es", "base"},
           Case{"zh-Hans-CN", "zh-CN", "zh", "base"},
           Case{"ja", "ja", "ja", "base"},
           Case{"iw-IL", "he-IL", "he", "base"},
           Case{"jv", "jv", "jw", "base"},
           Case{"nb-NO", "nb-NO", "no", "base"},
           Case{"nn-NO", "nn-NO", "nn", "base"},
           Case{"pt-BR", "pt-BR", "pt", "base"},
           Case{"hi-IN", "hi-IN", "hi", "base"},
       }) {
    auto choice = modelChoiceFor(Locale{asked}, "base");
    ASSERT_TRUE(choice) << asked;
    EXPECT_EQ(choice->locale.identifier, served) << asked;
    EXPECT_EQ(choice->language, language) << asked;
    EXPECT_EQ(choice->model->name, model) << asked;
  }
}

TEST(ModelChoice, CodesThatAreNoLanguageOfTheModelsAreNotServed) {
  for (const char* asked : {"zz-ZZ", "tlh", "", "english", "x-private", "yue-HK", "und"}) {
    EXPECT_FALSE(modelChoiceFor(Locale{asked}, "base")) << asked;
  }
}

TEST(ModelChoice, TheSizeChoosesTheModel) {
  EXPECT_EQ(modelChoiceFor(Locale{"en-US"}, "tiny")->model->name, "tiny.en");
  EXPECT_EQ(modelChoiceFor(Locale{"it-IT"}, "tiny")->model->name, "tiny");
  // No English-only small model: English takes the multilingual one.
  EXPECT_EQ(modelChoiceFor(Locale{"en-US"}, "small")->model->name, "small");
  // An English-only model serves English only.
  EXPECT_EQ(modelChoiceFor(Locale{"en-US"}, "tiny.en")->model->name, "tiny.en");
  EXPECT_FALSE(modelChoiceFor(Locale{"it-IT"}, "tiny.en"));
}

}  // namespace
