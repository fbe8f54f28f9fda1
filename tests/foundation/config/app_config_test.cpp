/*
 * Checks how settings from three sources merge into one list and how they are read by type. The
 * ini text in the registry ranks lowest, korvalenta.ini above it and config.ini highest, key by
 * key. MakeAppConfig with Load gives a separate configuration for the test folder, while
 * ConfigValue goes by the installed one, or else by a process-wide one loaded at a lookup and kept
 * until UnloadAppConfig. The open registry file is process-wide too, so TearDown drops both before
 * it removes the folder.
 */
#include "foundation/config/app_config.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/base/foundation_services.h"
#include "foundation/registry/config_store.h"
#include "foundation/base/errors.h"
#include "foundation/registry/registry.h"
#include "platform/paths.h"
#include "support/text_print.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

class AppConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the real name over the X characters.
    char pattern[] = "/tmp/kr_app_config_test_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override {
    UnloadAppConfig();
    CloseRegistryFile();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Folder() const { return plat::FromSystemPath(dir_); }
  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  // The ini text kept in the registry, in a registry file of the test folder.
  void WriteRegistryText(const std::string& text) const {
    // A test may call this several times; later calls change the text in the registry file already
    // open.
    if (!IsRegistryOpen()) {
      ASSERT_TRUE(OpenRegistryFile(Folder() + "/kr.krr", 0));
    }
    TConfigStore("IniFile").WriteCell("Text", StringToCell(text));
  }
  std::unique_ptr<TAppConfig> Loaded() const {
    std::unique_ptr<TAppConfig> config = MakeAppConfig(Folder());
    config->Load();
    return config;
  }

  std::string dir_;
};

TEST_F(AppConfigTest, HigherSourcesWinKeyByKey) {
  // NetworkPort stands in all three sources, AppTitle in the two lower ones, and each source has a
  // key of its own, so the cases below can tell a merge by key from a file that replaces another
  // whole.
  WriteRegistryText(
      "[common]\r\nNetworkPort=10000\r\nAppTitle=from registry\r\nRegOnly=r\r\n"
      "[meta]\r\npath=regmeta\r\n");
  WriteFile("korvalenta.ini",
            "[common]\nnetworkport = 11500\nAppTitle=from korvalenta\nKorOnly=k\n");
  WriteFile("config.ini", "[COMMON]\nNetworkPort=12000\nCfgOnly=\"quoted value\"\n");
  const std::unique_ptr<TAppConfig> config = Loaded();

  struct Case {
    const char* key;
    const char* value;  // nullptr: missing
  };
  const Case cases[] = {
      {"common\\NetworkPort", "12000"},
      {"COMMON\\networkport", "12000"},
      {"common\\AppTitle", "from korvalenta"},
      {"common\\RegOnly", "r"},
      {"common\\KorOnly", "k"},
      {"Common\\CfgOnly", "quoted value"},
      {"META\\PATH", "regmeta"},
      {"common\\Nothing", nullptr},
      {"nosection\\NetworkPort", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const TACValue& value = config->Find(c.key);
    if (c.value == nullptr) {
      EXPECT_TRUE(ConfigValueMissing(value));
      EXPECT_EQ(77, ConfigValueAsInt(value, 77));
    } else {
      EXPECT_FALSE(ConfigValueMissing(value));
      EXPECT_TEXT_EQ(c.value, value.Value);
    }
  }
  // The name keeps the spelling of the source that gave the value.
  EXPECT_EQ("COMMON\\NetworkPort", config->Find("common\\networkport").Name);
  EXPECT_EQ(3, config->Find("common\\networkport").Priority);
}

TEST_F(AppConfigTest, ALowerPriorityNeverReplacesAHigherOne) {
  // The list holds one entry for a name, compared without regard to case. A new value replaces the
  // old one when its priority is equal or higher: 1 after 3 is dropped, 3 after 3 and 4 after 3
  // win.
  TACValueList list;
  const auto add = [&](const char* name, const char* value, int priority) {
    list.Add(std::make_unique<TACValue>(TACValue{name, value, priority}));
  };
  add("s\\k", "three", 3);
  add("S\\K", "one", 1);  // later, lower: dropped
  EXPECT_EQ("three", list.Find("s\\k")->Value);
  add("s\\K", "three again", 3);  // later, equal: wins
  EXPECT_EQ("three again", list.Find("S\\k")->Value);
  add("s\\k", "four", 4);
  EXPECT_EQ("four", list.Find("s\\k")->Value);
  add("раздел\\Ключ", "ru", 1);
  EXPECT_EQ("ru", list.Find("РАЗДЕЛ\\ключ")->Value);
  // Five additions leave two entries, since four of them name the same key.
  EXPECT_EQ(2u, list.Count());
  EXPECT_EQ(nullptr, list.Find("s\\other"));
}

TEST_F(AppConfigTest, MissingSourcesContributeNothing) {
  // No files and no registry.
  std::unique_ptr<TAppConfig> config = Loaded();
  EXPECT_EQ(0u, config->Values().Count());
  EXPECT_TRUE(ConfigValueMissing(config->Find("common\\AppTitle")));

  // A registry without the ini text gives an empty document.
  ASSERT_TRUE(OpenRegistryFile(Folder() + "/kr.krr", 0));
  config = Loaded();
  EXPECT_EQ(0u, config->Values().Count());
}

TEST_F(AppConfigTest, RegistryTextMayBeAStringValue) {
  {
    // The registry object goes out of scope before OpenRegistryFile opens the same file.
    TRegistry registry(nullptr, "");
    registry.FileName = Folder() + "/kr.krr";
    ASSERT_TRUE(registry.Open());
    const std::int32_t key = registry.CreateKey(0, "Config\\Store\\IniFile");
    // Here the text is a plain string value, while WriteRegistryText stores a cell; the loader
    // takes both.
    ASSERT_TRUE(registry.WriteString(key, "Text", "[a]\nb=c\n"));
  }
  ASSERT_TRUE(OpenRegistryFile(Folder() + "/kr.krr", 0));
  EXPECT_EQ("c", Loaded()->Find("a\\b").Value);
}

TEST_F(AppConfigTest, AFailedLoadIsTriedAgainAtTheNextLookup) {
  {
    TRegistry registry(nullptr, "");
    registry.FileName = Folder() + "/kr.krr";
    ASSERT_TRUE(registry.Open());
    const std::int32_t key = registry.CreateKey(0, "Config\\Store\\IniFile");
    ASSERT_TRUE(registry.WriteInteger(key, "Text", 5));  // not a text
  }
  ASSERT_TRUE(OpenRegistryFile(Folder() + "/kr.krr", 0));
  // Drops a configuration that an earlier lookup in this process may have left, so that the next
  // ConfigValue has to load.
  UnloadAppConfig();
  EXPECT_THROW_MSG(ConfigValue("a", "b"), EKRException, "Ячейка не является строкой");
  // The same error twice: a failed load must not leave an empty configuration that counts as
  // loaded.
  EXPECT_THROW_MSG(ConfigValue("a", "b"), EKRException, "Ячейка не является строкой");

  RegIntDeleteValue(RegIntOpenKey(0, "Config\\Store\\IniFile"), "Text");
  WriteRegistryText("[a]\nb=loaded\n");
  EXPECT_EQ("loaded", ConfigValue("A", "B").Value);

  // Loaded once: a later change of the text is not seen.
  WriteRegistryText("[a]\nb=changed\n");
  EXPECT_EQ("loaded", ConfigValue("a", "b").Value);
}

TEST_F(AppConfigTest, AnInstalledConfigurationReplacesTheProcessConfiguration) {
  WriteFile("config.ini", "[common]\nAppTitle=Title\n");
  TFoundationServices foundation;
  foundation.Config = Loaded();
  {
    // From here to the end of the block ConfigValue reads the installed object, which was loaded
    // from the file once; rewriting config.ini therefore changes nothing until a newly loaded one
    // is installed.
    plat::TScopedEngineServices installed(plat::EngineServices().With(foundation));
    EXPECT_EQ("Title", ConfigValue("COMMON", "apptitle").Value);
    WriteFile("config.ini", "[common]\nAppTitle=Other\n");
    EXPECT_EQ("Title", ConfigValue("common", "AppTitle").Value);
    foundation.Config = Loaded();
    plat::TScopedEngineServices inner(plat::EngineServices().With(foundation));
    EXPECT_EQ("Other", ConfigValue("common", "AppTitle").Value);
  }
  // Without it the lookups read the configuration of the base folder again.
  EXPECT_NE("Other", ConfigValue("common", "AppTitle").Value);
}

TEST_F(AppConfigTest, TypedReads) {
  const auto value = [](const char* text) { return TACValue{"s\\k", text, 1}; };
  const TACValue missing;

  struct BoolCase {
    const char* text;
    bool expected;
  };
  for (const BoolCase& c : std::initializer_list<BoolCase>{{"true", true},
                                                           {"YES", true},
                                                           {" y ", true},
                                                           {"1", true},
                                                           {"False", false},
                                                           {"no", false},
                                                           {"N", false},
                                                           {"0", false}}) {
    // The default passed in is the opposite of the expected answer, so a value that fell back to
    // it would fail.
    EXPECT_EQ(c.expected, ConfigValueAsBool(value(c.text), !c.expected)) << c.text;
  }
  EXPECT_TRUE(ConfigValueAsBool(missing, true));
  EXPECT_FALSE(ConfigValueAsBool(missing, false));
  // A present value that cannot be read raises an error instead of giving the default, and so does
  // an empty one.
  for (const char* bad : {"", "maybe", "2", "on"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW_MSG(ConfigValueAsBool(value(bad), true), EKRException,
                     "константа не распознана: настройка s\\k = \"" + std::string(bad) + "\"");
  }

  EXPECT_EQ(42, ConfigValueAsInt(value("42"), 0));
  EXPECT_EQ(-5, ConfigValueAsInt(value("-5"), 0));
  // The $ marks hexadecimal: 1 * 16 + 15 = 31.
  EXPECT_EQ(31, ConfigValueAsInt(value("$1F"), 0));
  EXPECT_EQ(9, ConfigValueAsInt(missing, 9));
  for (const char* bad : {"", "12a", "1.5", "99999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW_MSG(ConfigValueAsInt(value(bad), 0), EConvertError,
                     "Неверное целое число: настройка s\\k = \"" + std::string(bad) + "\"");
  }

  EXPECT_EQ("", ConfigValueAsString(value(""), "default"));  // present though empty
  EXPECT_EQ("default", ConfigValueAsString(missing, "default"));
  EXPECT_EQ("x", ConfigValueAsString(value("x"), "default"));
}

TEST_F(AppConfigTest, AFileThatIsNoIniTextIsRefusedWithItsLine) {
  struct Case {
    const char* what;
    // A std::string, because two of the texts contain zero bytes, at which a C string would end.
    std::string text;
    int line;  // 0: accepted
    std::string why;
  };
  const Case cases[] = {
      {"random bytes", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), 1, "недопустимый байт $7F"},
      {"a NUL byte", std::string("[common]\nappname=a\0b\n", 22), 2, "недопустимый байт $00"},
      {"a control byte on line 3 of CR LF lines", "[common]\r\n\r\nappname=\x1B[1m\r\n", 3,
       "недопустимый байт $1B"},
      {"a key before every section", "; first\nNetworkPort=12000\n[common]\n", 2,
       "ключ вне секции"},
      {"a stray word", "[common]\nNetworkPort=12000\nLocalLogin\n", 3,
       "не секция, не ключ и не комментарий"},
      {"a section without its bracket", "[common\nNetworkPort=1\n", 1,
       "нет \"]\" в имени секции"},
      {"a key without a name", "[common]\n = 5\n", 2, "нет имени ключа"},
      // What people write by hand stays accepted.
      {"hand-written", "\xEF\xBB\xBF; comment\r\n# also a comment\n\n  [common] ; note\n"
                       "\tappname = \"x y\"\nEmpty=\n[Login]\rLocalLogin=1", 0, ""},
      {"empty", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"config.ini", "korvalenta.ini"}) {
      // Both files go, so that the text of an earlier pass cannot cause or hide an error in this
      // one.
      fs::remove(dir_ + "/config.ini");
      fs::remove(dir_ + "/korvalenta.ini");
      WriteFile(name, c.text);
      std::unique_ptr<TAppConfig> config = MakeAppConfig(Folder());
      if (c.line == 0) {
        EXPECT_NO_THROW(config->Load());
      } else {
        EXPECT_THROW_MSG(config->Load(), EKRException,
                         "Файл настроек \"" + Folder() + "/" + name + "\" повреждён: строка " +
                             std::to_string(c.line) + ": " + c.why);
      }
    }
  }
  WriteFile("config.ini", "[common]\n\tappname = \"x y\"\n[Login]\rLocalLogin=1\n");
  // The loop leaves a korvalenta.ini behind, and this check is about config.ini alone.
  fs::remove(dir_ + "/korvalenta.ini");
  EXPECT_EQ("x y", Loaded()->Find("common\\appname").Value);
  // A lone CR ends a line too, otherwise LocalLogin would not be a key of [Login].
  EXPECT_EQ("1", Loaded()->Find("Login\\LocalLogin").Value);
}

// The repository's configuration files are UTF-8 and editors write UTF-8; the engine compares
// 1251 text. A UTF-8 file's values arrive as 1251 (a desktop named in [Login] is found); a 1251
// file stays as it is.
TEST_F(AppConfigTest, AUtf8FileIsReadAs1251) {
  // The same word as ansi, spelled out as bytes so that it does not depend on the encoding of the
  // source.
  const std::string utf8 = "\xD0\x9A\xD0\xB0\xD1\x82\xD0\xB0\xD0\xBB\xD0\xBE\xD0\xB3";
  const std::string ansi = "Каталог";
  struct Case {
    const char* what;
    std::string file;
    std::string value;
  };
  // In the last case D0 could open a two-byte UTF-8 character, but E0 is no continuation byte (80
  // to BF), so the file is taken as 1251 and its bytes stay.
  const Case cases[] = {
      {"UTF-8", "; " + utf8 + "\n[Login]\nDesktop=" + utf8 + "\n", ansi},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF[Login]\r\nDesktop=" + utf8 + "\r\n", ansi},
      {"1251", "[Login]\nDesktop=" + ansi + "\n", ansi},
      {"ASCII", "[Login]\nDesktop=Main\n", "Main"},
      // "Ра" in 1251 starts like a UTF-8 pair but is none.
      {"1251 that starts like UTF-8", "[Login]\nDesktop=\xD0\xE0\n", "\xD0\xE0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("config.ini", c.file);
    EXPECT_TEXT_EQ(c.value, Loaded()->Find("Login\\Desktop").Value);
  }
}

}  // namespace
}  // namespace kr
