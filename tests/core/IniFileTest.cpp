#include "core/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/Error.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using testing::TempDir;

class IniFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  IniFile ini{dir.Path("Ini.ini")};
};

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  EXPECT_EQ(ini.ReadInteger("Position", "X", 180), 180);
  EXPECT_EQ(ini.ReadString("Options", "file_BMP", ""), "");
  EXPECT_FALSE(std::filesystem::exists(ini.Path()));
}

TEST_F(IniFileTest, ReadsValuesWhateverTheCase) {
  dir.Write(
      "Ini.ini",
      "; comment\r\n[position]\r\nx=0x40\r\n  Y = $10 \r\nHEIGHT=abc\r\nWidth=-7\n"
      "Neg=0X1f\r\n[OPTIONS]\r\nFILE_bmp = plan one.bmp \r\nfile_Module=\xCF\xEB\xE0\xED.txt\r\n"
      "file_Module=second.txt\r\n[\xD1\xE5\xEA\xF6\xE8\xFF]\r\n\xCA\xEB\xFE\xF7=1\r\n"
      "\xAF\xAA\xA1\x80=2\r\n");
  const struct {
    const char* section;
    const char* key;
    std::int32_t value;
  } integers[] = {{"Position", "X", 64},
                  {"POSITION", "y", 16},
                  {"Position", "Height", 180},
                  {"Position", "Width", -7},
                  {"Position", "Neg", 31},
                  {"Position", "Missing", 180},
                  {"Nowhere", "X", 180},
                  // CP1251 section and key, looked up in the other case
                  {"\xF1\xE5\xEA\xF6\xE8\xFF", "\xEA\xCB\xDE\xD7", 1},
                  {"\xF1\xE5\xEA\xF6\xE8\xFF", "\xBF\xBA\xA2\x90", 2}};  // ЇЄЎЂ as їєўђ
  for (const auto& c : integers) {
    EXPECT_EQ(ini.ReadInteger(c.section, c.key, 180), c.value) << c.section << "/" << c.key;
  }
  EXPECT_EQ(ini.ReadString("Options", "file_BMP", ""), "plan one.bmp");
  EXPECT_EQ(ini.ReadString("Options", "file_Module", ""), "\xCF\xEB\xE0\xED.txt");  // first wins
}

TEST_F(IniFileTest, LongValuesAreCutAt2047Characters) {
  dir.Write("Ini.ini", "[Options]\nfile_BMP=" + std::string(3000, 'a') + "\n");
  EXPECT_EQ(ini.ReadString("Options", "file_BMP", "").size(), 2047U);
}

TEST_F(IniFileTest, FirstWriteCreatesTheFile) {
  ini.WriteValues("Position", {{"X", "180"}, {"Y", "180"}, {"Height", "705"}, {"Width", "949"}});
  EXPECT_EQ(dir.Read("Ini.ini"), "[Position]\r\nX=180\r\nY=180\r\nHeight=705\r\nWidth=949\r\n");
}

TEST_F(IniFileTest, WritesChangeOnlyTheirLines) {
  dir.Write("Ini.ini",
            "; kept as it is\n[options]\nFILE_BMP = old.bmp\nother=1\n\n[Position]\r\nx=5\r\n\r\n"
            "[Extra]\r\nkeep=yes");
  ini.WriteString("Options", "file_BMP", "new.bmp");   // in place, the file's key spelling
  ini.WriteString("Options", "file_Module", "m.txt");  // appended after the section's last line
  ini.WriteInteger("Position", "Y", -20);
  ini.WriteInteger("Log", "MaxLines", 10);  // a new section at the end
  EXPECT_EQ(dir.Read("Ini.ini"),
            "; kept as it is\n[options]\nFILE_BMP=new.bmp\nother=1\nfile_Module=m.txt\r\n\n"
            "[Position]\r\nx=5\r\nY=-20\r\n\r\n[Extra]\r\nkeep=yes\r\n[Log]\r\nMaxLines=10\r\n");
  EXPECT_EQ(ini.ReadString("OPTIONS", "file_bmp", ""), "new.bmp");
}

// A file that ends without a line end, or with a lone CR, gets a whole one before anything is
// added after its last line; otherwise the new line would be glued onto the old one.
TEST_F(IniFileTest, LinesAddedAfterAnUnfinishedLastLineStandApart) {
  const struct {
    std::string before;
    std::string section;
    std::string after;
  } cases[] = {
      {"[a]\r\nk=1\r", "b", "[a]\r\nk=1\r\n[b]\r\nn=2\r\n"},
      {"[a]\r\nk=1\r", "a", "[a]\r\nk=1\r\nn=2\r\n"},
      {"[a]\nk=1", "b", "[a]\nk=1\r\n[b]\r\nn=2\r\n"},
      {"[a]\nk=1\n", "a", "[a]\nk=1\nn=2\r\n"},
  };
  for (const auto& c : cases) {
    dir.Write("Ini.ini", c.before);
    ini.WriteString(c.section, "n", "2");
    EXPECT_EQ(dir.Read("Ini.ini"), c.after) << c.section;
    EXPECT_EQ(ini.ReadString("a", "k", ""), "1");
    EXPECT_EQ(ini.ReadString(c.section, "n", ""), "2");
  }
}

TEST_F(IniFileTest, UnwritableFileIsReportedWithItsPath) {
  ::mkdir(ini.Path().c_str(), 0700);  // a folder where the file should be
  try {
    ini.WriteInteger("Position", "X", 1);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + ini.Path());
  }
}

}  // namespace
}  // namespace kvortel
