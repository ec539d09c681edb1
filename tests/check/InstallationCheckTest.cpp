/*
 * Runs the installation check on small folders written to disk and compares its findings in full.
 * Most cases are rows of a table: each takes one correct installation, replaces or removes a file,
 * and lists the findings that must come out, or none where the change is harmless. The
 * parameterised test builds the folder, applies the row and calls the check with relative names,
 * so the current directory has to be that folder. Separate tests cover the demo installation,
 * unreadable configurations, text encodings, the word hashes and the printed report.
 */
#include "check/InstallationCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "check/ScriptChecks.h"
#include "core/Crc16.h"

namespace kvortel {

void PrintTo(const Finding& f, std::ostream* os) {
  *os << f.file << ":" << f.line << (f.error ? ": error: " : ": warning: ") << f.text;
}

namespace {

namespace fs = std::filesystem;

// Runs in a fresh folder as the current directory, as the program would.
class InFolder {
 public:
  InFolder() : before_(fs::current_path()) {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/kvortel-check-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    fs::current_path(folder_);
  }
  ~InFolder() {
    // Going back comes first, so the process does not stay in a directory that is being deleted
    // and later tests find their old one.
    fs::current_path(before_);
    fs::remove_all(folder_);
  }

 private:
  fs::path before_;
  fs::path folder_;
};

void Write(const std::string& name, const std::string& bytes) {
  // Binary mode keeps the line ends and control bytes as the case wrote them. The temporary stream
  // closes at the end of the statement, so the file is complete on return.
  std::ofstream(name, std::ios::binary) << bytes;
}

void WritePicture(const std::string& name) {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  // ASSERT_TRUE needs a void function and leaves only this one: after a failed save the test is
  // marked failed, but its caller goes on.
  ASSERT_TRUE(image.save(QString::fromStdString(name), "BMP"));
}

// A small correct installation; each case below changes one file of it.
std::map<std::string, std::string> Installation() {
  // The first line of a list file is its record count; scripts.txt has two such lists, action
  // scripts and then time scripts. The files refer to each other: object 11 belongs to module 1,
  // the functions name object 1 and module 2 as parents (the second field is 0 for an object, 1
  // for a module), and the script uses O1 and M2. Changing a count or position here can therefore
  // bring findings into many cases.
  return {
      {"Ini.ini",
       "[Options]\r\nfile_BMP=plan.bmp\r\nfile_Module=modules.txt\r\nfile_Object_=objects.txt\r\n"
       "file_Function_=functions.txt\r\nfile_Script=scripts.txt\r\ncommunication=1\r\n"},
      {"modules.txt", "2\r\n1~Boiler~100~90~\r\n2~Door~400~90~boiler.bmp\r\n"},
      {"objects.txt", "2\r\n11~1~Lamp~90~220~lamp.bmp\r\n12~0~Fan~230~200~\r\n"},
      {"functions.txt", "2\r\n1~0~1~Switch~do 1:ON\r\n2~1~2~Poll~do 2:STATUS;reply\r\n"},
      {"scripts.txt",
       "1\r\nevent 1:A=ON#on_on O1;warning_off M2~lamp\r\n\r\n1\r\n"
       "time 0:0:5#do 1:B;mes p5 hello~poll\r\n"},
  };
}

// One row of the trap table. The expected findings are compared as a whole list, so their order
// and exact wording count.
struct Case {
  const char* name;
  const char* file;
  std::optional<std::string> contents;  // none: the file is removed
  std::vector<Finding> expected;
  // Without an initialiser in the row the first member is a null pointer, which the test reads as
  // no second file.
  std::pair<const char*, std::string> alsoWritten{};  // a second file the trap needs
};

// Leaves out the communication option, so one case can set it to 0 and another can leave it unset.
// Neither expects a finding for an object of an unloaded module, while the same objects with
// communication=1 give a warning.
const std::string kIniWithoutLinks =
    "[Options]\r\nfile_BMP=plan.bmp\r\nfile_Module=modules.txt\r\nfile_Object_=objects.txt\r\n"
    "file_Function_=functions.txt\r\nfile_Script=scripts.txt\r\n";
// Module 3 is one past the two modules of the correct installation.
const std::string kObjectOfModule3 = "2\r\n11~3~Lamp~90~220~lamp.bmp\r\n12~0~Fan~230~200~\r\n";

// Keeps failure messages short: the name is enough to find the row.
void PrintTo(const Case& trap, std::ostream* os) {
  *os << trap.name;
}

const std::vector<Case>& Cases() {
  // Many rows sit on a limit: 255 bytes of text pass and 256 do not; a text of 300 bytes gets the
  // size 300 - 256 = 44, as the size is one byte. Second 59 passes and 60 does not. NoModules
  // shows that a change in one file can raise findings in three others. In CtrlZInRecord the
  // literal is split after \x1A because a hex escape takes every hex digit that follows, and the
  // "fa" of "fan" would join it.
  static const std::vector<Case> cases{
      {"Clean", "scripts.txt", Installation()["scripts.txt"], {}},
      {"IconNameInOtherCase",
       "objects.txt",
       "2\r\n11~1~Lamp~90~220~LAMP.BMP\r\n12~0~Fan~230~200~\r\n",
       {}},
      {"OptionNotSet",
       "Ini.ini",
       "[Options]\r\nfile_BMP=plan.bmp\r\nfile_Module=modules.txt\r\nfile_Object_=objects.txt\r\n"
       "file_Function_=functions.txt\r\n",
       {{"Ini.ini", 0, true, "[Options] file_Script is not set"}}},
      {"MissingFile",
       "functions.txt",
       std::nullopt,
       {{"functions.txt", 0, true, "does not load: File not found"}}},
      {"BadNumberInRecord",
       "modules.txt",
       "2\r\n1~Boiler~1x~90~\r\n2~Door~400~90~\r\n",
       {{"modules.txt", 2, true, "does not load: '1x' is not a valid integer value"}}},
      {"TooManyRecords",
       "modules.txt",
       "\r\n40\r\n1~Boiler~100~90~\r\n",
       {{"modules.txt", 2, true,
         "does not load: 'modules.txt': 40 records announced, at most 32 allowed"}}},
      {"BadTimeScriptCount",
       "scripts.txt",
       "1\r\nevent 1:A#reply~\r\nx\r\n",
       {{"scripts.txt", 3, true, "does not load: Invalid numeric input"}}},
      {"BadNumberInFunction",
       "functions.txt",
       "2\r\n1~0~1~Switch~reply\r\n2~1~x~Poll~reply\r\n",
       {{"functions.txt", 3, true, "does not load: 'x' is not a valid integer value"}}},
      {"BadNumberInCondition",
       "scripts.txt",
       "1\r\nevent 1:A#reply~\r\n1\r\ntime 0:x:5#reply~\r\n",
       {{"scripts.txt", 4, true,
         "'x' is not a valid integer value: raised at run time by 'time 0:x:5', which stops the "
         "run"}}},
      {"BadNumberInAction",
       "functions.txt",
       "1\r\n1~0~1~Switch~reply;do 1y:ON\r\n",
       {{"functions.txt", 2, true,
         "'1y' is not a valid integer value: raised at run time by 'do 1y:ON', which stops the "
         "run"}}},
      {"StatusWithoutPosition",
       "scripts.txt",
       "1\r\nevent 1:A#on_off~\r\n0\r\n",
       {{"scripts.txt", 2, true,
         "'' is not a valid integer value: raised at run time by 'on_off', which stops the "
         "run"}}},
      {"BadEventAddress",
       "scripts.txt",
       "1\r\nevent $G:A#reply~\r\n0\r\n",
       {{"scripts.txt", 2, true,
         "'$G' is not a valid integer value: raised at run time by 'event $G:A', which stops the "
         "run"}}},
      {"NoModules",
       "modules.txt",
       "0\r\n",
       {{"functions.txt", 3, true,
         "module function's parent 2 is outside the modules (0 loaded): it is in no menu"},
        {"objects.txt", 2, false,
         "module 1 is not loaded (0 modules): the object's link is not drawn"},
        {"scripts.txt", 2, false, "'warning_off M2': module 2 is an empty slot (0 loaded)"}}},
      {"ObjectOutsideTable",
       "scripts.txt",
       "1\r\nevent 1:A#on_on O300~\r\n0\r\n",
       {{"scripts.txt", 2, true,
         "'on_on O300': object 300 is outside the table (1..256) and is ignored"}}},
      {"ModuleOutsideTable",
       "functions.txt",
       "1\r\n1~1~1~Alarm~warning_on M40\r\n",
       {{"functions.txt", 2, true,
         "'warning_on M40': module 40 is outside the table (1..32) and is ignored"}}},
      {"EmptyObjectSlot",
       "scripts.txt",
       "1\r\nevent 1:A#error_on O3~\r\n0\r\n",
       {{"scripts.txt", 2, false, "'error_on O3': object 3 is an empty slot (2 loaded)"}}},
      {"PositionZero",
       "scripts.txt",
       "1\r\nevent 1:A#error_on M0~\r\n0\r\n",
       {{"scripts.txt", 2, false, "'error_on M0' names position 0 and does nothing"}}},
      {"LowerCaseTable",
       "scripts.txt",
       "1\r\nevent 1:A#error_on o1~\r\n0\r\n",
       {{"scripts.txt", 2, false,
         "'error_on o1' names neither an object (O) nor a module (M) and does nothing"}}},
      {"ObjectFunctionOfObjectZero",
       "functions.txt",
       "1\r\n1~0~0~Switch~reply\r\n",
       {{"functions.txt", 2, true,
         "object function's parent 0 is outside the objects (2 loaded): it is in no menu"}}},
      {"ModuleFunctionBeyondModules",
       "functions.txt",
       "1\r\n1~1~3~Switch~reply\r\n",
       {{"functions.txt", 2, true,
         "module function's parent 3 is outside the modules (2 loaded): it is in no menu"}}},
      {"UnknownWord",
       "scripts.txt",
       "1\r\nevent 1:A#on_on O1;on_of O1~\r\n0\r\n",
       {{"scripts.txt", 2, false, "'on_of' is not a script word and does nothing"}}},
      {"WordWithListedHash",
       "scripts.txt",
       "1\r\nevent 1:A#erorr_odbz O1~\r\n0\r\n",
       {{"scripts.txt", 2, false,
         "'erorr_odbz' is not a script word, but has the hash of 'warning_on' and acts as it"}}},
      {"UnknownCondition",
       "scripts.txt",
       "1\r\nevnt 1:A#reply~\r\n0\r\n",
       {{"scripts.txt", 2, false, "'evnt' is not a script word and does nothing"},
        {"scripts.txt", 2, false, "no time or event condition: the line never runs"}}},
      {"AlwaysTrueCondition",
       "scripts.txt",
       "1\r\n!alarm#reply~\r\n0\r\n",
       {{"scripts.txt", 2, false,
         "'alarm' is not a script word; negated, it only inverts the value"},
        {"scripts.txt", 2, false,
         "no time or event condition, and an odd number of '!': the line runs every time its "
         "list runs"}}},
      {"DuplicateFunctionCode",
       "functions.txt",
       "2\r\n1~0~1~Switch~do 1:ON\r\n1~1~2~Poll~do 2:STATUS\r\n",
       {{"functions.txt", 3, false,
         "code 1 is also the code of line 2: choosing this function runs that one's actions"}}},
      {"ActionWordAsCondition",
       "scripts.txt",
       "1\r\nevent 1:A;reply#reply~\r\n0\r\n",
       {{"scripts.txt", 2, false,
         "'reply' is an action word; in a condition list it does nothing"}}},
      {"ConditionWordAsAction",
       "scripts.txt",
       "1\r\nevent 1:A#time 0:0:1~\r\n0\r\n",
       {{"scripts.txt", 2, false,
         "'time' is a condition word; in an action list it does nothing"}}},
      {"BlankBeforeWord",
       "scripts.txt",
       "1\r\nevent 1:A#reply; on_on O1~\r\n0\r\n",
       {{"scripts.txt", 2, false,
         "' on_on O1' starts with a blank: its word is empty and it does nothing"}}},
      {"OverriddenCondition",
       "scripts.txt",
       "1\r\ntime 0:0:5;!event 1:A#reply~\r\n0\r\n",
       {{"scripts.txt", 2, false,
         "'time 0:0:5' is overridden by the later '!event 1:A': only the last time or event item "
         "counts"}}},
      {"NoHash",
       "scripts.txt",
       "0\r\n1\r\ntime 0:0:5 do 1:B~\r\n",
       {{"scripts.txt", 3, false,
         "the line has no '#' between conditions and actions: it never runs"}}},
      {"StartsWithHash",
       "scripts.txt",
       "0\r\n1\r\n#do 1:B~\r\n",
       {{"scripts.txt", 3, false,
         "the line starts with '#', so it has no condition: it never runs"}}},
      {"NoTilde",
       "scripts.txt",
       "1\r\nevent 1:A#reply\r\n0\r\n",
       {{"scripts.txt", 2, false, "the line has no '~', so its text is empty: it never runs"}}},
      {"DoWithoutDigit",
       "scripts.txt",
       "1\r\nevent 1:A#do x1:B~\r\n0\r\n",
       {{"scripts.txt", 2, false,
         "'do x1:B': the address does not start with a digit, nothing is sent"}}},
      {"DoWithoutAddress",
       "scripts.txt",
       "1\r\nevent 1:A#do B~\r\n0\r\n",
       {{"scripts.txt", 2, false, "'do B' has no address before ':' and sends nothing"}}},
      {"MissingIcon",
       "objects.txt",
       "2\r\n11~1~Lamp~90~220~lamp2.bmp\r\n12~0~Fan~230~200~\r\n",
       {{"objects.txt", 2, false,
         "the icon 'Object\\lamp2.bmp' cannot be loaded: file not found"}}},
      {"BrokenPlanPicture",
       "plan.bmp",
       "BM not a picture",
       {{"plan.bmp", 0, false, "the plan picture cannot be loaded: not a valid picture"}}},
      {"ObjectOfUnloadedModule",
       "objects.txt",
       kObjectOfModule3,
       {{"objects.txt", 2, false,
         "module 3 is not loaded (2 modules): the object's link is not "
         "drawn"}}},
      {"ObjectOfUnloadedModuleWithoutLinks",
       "Ini.ini",
       kIniWithoutLinks + "communication=0\r\n",
       {},
       {"objects.txt", kObjectOfModule3}},
      {"ObjectOfUnloadedModuleLinksUnset",
       "Ini.ini",
       kIniWithoutLinks,
       {},
       {"objects.txt", kObjectOfModule3}},
      {"LastTableSlots",
       "scripts.txt",
       "1\r\nevent 1:A#on_on O256;warning_on M32~\r\n0\r\n",
       {{"scripts.txt", 2, false, "'on_on O256': object 256 is an empty slot (2 loaded)"},
        {"scripts.txt", 2, false, "'warning_on M32': module 32 is an empty slot (2 loaded)"}}},
      {"DuplicateFunctionCodeSameActions",
       "functions.txt",
       "2\r\n1~0~1~Switch~do 1:ON\r\n1~1~2~Poll~do 1:ON\r\n",
       {}},
      {"CtrlZBeforeTimeScripts",
       "scripts.txt",
       "1\r\nevent 1:A#reply~\r\n\x1A\r\n1\r\ntime 0:0:5#do 1:B~\r\n",
       {{"scripts.txt", 3, false,
         "a Ctrl-Z (byte 26) ends the file here: nothing after it is read"}}},
      {"CtrlZAtTheVeryEnd", "objects.txt", "1\r\n11~1~Lamp~90~220~lamp.bmp\r\n\x1A\r\n\x1A", {}},
      {"CtrlZInRecord",
       "objects.txt",
       "2\r\n11~1~Lamp~90~220~lamp.bmp\r\n12~0~Fan~230~200~\x1A"
       "fan.bmp\r\n",
       {{"objects.txt", 3, false,
         "a Ctrl-Z (byte 26) ends the file here: nothing after it is read"}}},
      {"ConditionsThatNeverHold",
       "scripts.txt",
       "3\r\nevent 300:X#reply~\r\n!event -1:X#reply~\r\nevent 255:X#reply~\r\n"
       "3\r\ntime 0:0:60#reply~\r\ntime 0:0:75#reply~\r\ntime 0:0:59#reply~\r\n",
       {{"scripts.txt", 2, false, "'event 300:X' never holds: the address 300 is outside 0..255"},
        {"scripts.txt", 3, false, "'event -1:X' never holds: the address -1 is outside 0..255"},
        {"scripts.txt", 6, false, "'time 0:0:60' never holds: the second 60 is outside 0..59"},
        {"scripts.txt", 7, false, "'time 0:0:75' never holds: the second 75 is outside 0..59"}}},
      {"TimeWithHoursOrMinutes",
       "scripts.txt",
       "0\r\n3\r\ntime 12:00:00#reply~\r\ntime 0:1:7#reply~\r\ntime 00:00:30#reply~\r\n",
       {{"scripts.txt", 3, false,
         "'time 12:00:00' holds at second 0 of every minute: hours and minutes are not compared"},
        {"scripts.txt", 4, false,
         "'time 0:1:7' holds at second 7 of every minute: hours and minutes are not "
         "compared"}}},
      {"ConditionsInTheOtherList",
       "scripts.txt",
       "1\r\ntime 0:0:5#reply~\r\n\r\n1\r\n!event 1:A#reply~\r\n",
       {{"scripts.txt", 2, false,
         "'time 0:0:5' in an action script is tested only when a frame arrives: the line runs "
         "only for frames received in second 5"},
        {"scripts.txt", 5, false,
         "'event 1:A' in a time script is compared every second with the last frame received: "
         "the line runs every second or never"}}},
      {"TextsLongerThanAFrame",
       "scripts.txt",
       "2\r\nevent 1:" + std::string(256, 'A') + "#reply~\r\nevent 1:" + std::string(255, 'A') +
           "#do 1:" + std::string(300, 'B') + ";do 1:" + std::string(255, 'B') + "~\r\n0\r\n",
       {{"scripts.txt", 2, false,
         "'event 1:AAAAAAAAAAAAAAAA...' never holds: its text is 256 bytes, more than a frame "
         "carries (255)"},
        {"scripts.txt", 3, true,
         "'do 1:BBBBBBBBBBBBBBBBBBB...': its text is 300 bytes, more than a frame carries (255): "
         "it is sent with the size 44, so the module reads a cut text"}}},
      {"ScriptSavedAsUtf8",
       "scripts.txt",
       "2\r\nevent 1:A#reply~\r\nevent 1:\xD0\x92\xD0\x9A\xD0\x9B#reply~\xD1\x81\r\n"
       "1\r\ntime 0:0:5#do 1:\xD0\x92\xD0\x9A\xD0\x9B~\r\n",
       {{"scripts.txt", 3, false,
         "UTF-8 text in a file read as CP1251 (the file's first such line): its letters show "
         "garbled and no frame matches them"}}},
  };
  return cases;
}

// Empty, since the row carries the inputs and the test body builds the rest.
class Trap : public ::testing::TestWithParam<Case> {};

TEST_P(Trap, GivesExactlyItsFindings) {
  // Must come first and have a name: every path below is relative, and an unnamed temporary would
  // remove the folder at the end of this line.
  const InFolder folder;
  // Icons are looked up in this subfolder, while the plan picture lies beside the lists. No
  // lamp2.bmp is made, which is what MissingIcon needs. The files have lower case names, so
  // IconNameInOtherCase shows that LAMP.BMP still finds lamp.bmp.
  fs::create_directory("Object");
  for (const char* icon : {"Object/chip.bmp", "Object/question.bmp", "Object/boiler.bmp",
                           "Object/lamp.bmp", "plan.bmp"}) {
    WritePicture(icon);
  }
  // The whole installation is written before the row's own files, which then overwrite it. The
  // other way round the trap would be undone.
  for (const auto& [name, contents] : Installation()) Write(name, contents);
  const Case& trap = GetParam();
  if (trap.alsoWritten.first != nullptr) Write(trap.alsoWritten.first, trap.alsoWritten.second);
  if (trap.contents) {
    Write(trap.file, *trap.contents);
  } else {
    // Removing the file is a different case from an empty one: the expected message is that it was
    // not found.
    fs::remove(trap.file);
  }
  // An exact comparison also fails on an extra finding, so a harmless row guards against false
  // alarms.
  EXPECT_EQ(CheckInstallation("Ini.ini"), trap.expected);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Installations, Trap, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The demo's file names are relative too, so the test moves into its directory. InFolder would not
// do here, because it makes a new folder and deletes it at the end.
TEST(InstallationCheck, DemoIsClean) {
  const fs::path before = fs::current_path();
  fs::current_path(KVORTEL_DEMO_DIR);
  const auto findings = CheckInstallation("Ini.ini");
  // Restored before the comparison, so the old directory is back whatever the comparison finds.
  fs::current_path(before);
  EXPECT_EQ(findings, std::vector<Finding>{});
}

// Missing, or there but unreadable: not a file whose options are all unset.
TEST(InstallationCheck, UnreadableConfiguration) {
  const InFolder folder;
  Write("unreadable.ini", "[Options]\r\nfile_BMP=p.bmp\r\n");
  // The file stays but cannot be opened by an ordinary user. The folder can still be deleted
  // afterwards, since that depends on the rights of the folder and not of the file.
  fs::permissions("unreadable.ini", fs::perms::none);
  fs::create_directory("folder.ini");
  // Four different failures: no such file, no permission, a directory in place of a file, and a
  // file whose reading fails.
  for (const char* path : {"missing.ini", "unreadable.ini", "folder.ini", "/proc/self/mem"}) {
    // Root reads a file whatever its mode; /proc/self/mem fails to read for root as well.
    if (path == std::string("unreadable.ini") && ::access(path, R_OK) == 0) continue;
    // Exactly one finding is expected, with no further ones about options that are not set.
    EXPECT_EQ(CheckInstallation(path),
              (std::vector<Finding>{{path, 0, true, "the configuration file cannot be read"}}))
        << path;
  }
}

// Ini.ini names a file in CP1251 (from Windows) or in UTF-8 (on Linux); the loader's message quotes
// the name as written.
TEST(InstallationCheck, ReportsNamesAndTextsInUtf8) {
  // Both names are the same Cyrillic letter, once as the CP1251 byte F1 and once in UTF-8. The
  // findings must show the same UTF-8 name for both.
  for (const std::string name : {"\xF1.txt", "с.txt"}) {
    // Made anew for each name, so the file of the first round is gone in the second.
    const InFolder folder;
    Write("Ini.ini",
          "[Options]\r\nfile_BMP=p.bmp\r\nfile_Module=m.txt\r\nfile_Object_=o.txt\r\n"
          "file_Function_=f.txt\r\nfile_Script=" +
              name + "\r\n");
    Write("m.txt", "0\r\n");
    Write("o.txt", "0\r\n");
    Write("f.txt", "0\r\n");
    WritePicture("p.bmp");
    Write(name, "1\r\nevent 1:A#\xEE\xED~\r\n300\r\n");
    EXPECT_EQ(CheckInstallation("Ini.ini"),
              (std::vector<Finding>{
                  {"с.txt", 2, false, "'он' is not a script word and does nothing"},
                  {"с.txt", 3, true,
                   "does not load: 'с.txt': 300 records announced, at most 256 allowed"}}));
  }
}

// Compares the checker's own word list with the engine's hash function. If the two drifted apart,
// the checker would judge words differently from the engine that runs them.
TEST(InstallationCheck, WordsHaveTheEngineHashes) {
  Crc16 crc;
  crc.CrcInitTable(kWordHashPolynomial);
  for (const check::ScriptWord& word : check::ScriptWordList()) {
    EXPECT_EQ(crc.WordHash(word.name), word.hash) << word.name;
  }
}

// Captures the report through a temporary file, since PrintFindings writes to a FILE. The return
// value goes out through status, so the text and the status can be checked separately.
std::string Printed(const std::vector<Finding>& findings, int& status) {
  std::FILE* out = std::tmpfile();
  status = PrintFindings(findings, out);
  // Needed between writing and reading the same stream; it also moves back to the start.
  std::rewind(out);
  std::string text;
  // The int is needed to tell EOF from a byte of value 255. Reading byte by byte also keeps zero
  // bytes in the text.
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

TEST(PrintFindings, WritesLinesAndSummary) {
  // A value none of the checks expects, so a status that is never set would show.
  int status = -1;
  EXPECT_EQ(
      Printed({{"s.txt", 4, true, "bad"}, {"p.bmp", 0, false, "odd"}, {"s.txt", 5, false, "odd"}},
              status),
      "s.txt:4: error: bad\np.bmp: warning: odd\ns.txt:5: warning: odd\n"
      "1 error, 2 warnings\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Printed({{"s.txt", 4, false, "odd"}}, status),
            "s.txt:4: warning: odd\n"
            "0 errors, 1 warning\n");
  // Still 1 with a single warning and no error; only an empty list gives 0.
  EXPECT_EQ(status, 1);
  // The lengths 6 and 8 are given because the second text holds a zero byte, at which a plain
  // literal would end. Control bytes must be printed as visible escapes such as \x1B, so a file's
  // contents cannot send commands to the terminal.
  EXPECT_EQ(
      Printed({{std::string("s\x1B.txt", 6), 2, false, std::string("a\0b\x1B[2Jc", 8)}}, status),
      "s\\x1B.txt:2: warning: a\\x00b\\x1B[2Jc\n"
      "0 errors, 1 warning\n");
  // With nothing found, this line replaces the summary with its counts.
  EXPECT_EQ(Printed({}, status), "no findings\n");
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kvortel
