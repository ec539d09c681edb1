/*
 * Checks an installation by loading it with the program's own loaders and collecting every problem
 * as a Finding. Each data file is read twice: by the loader, which fills plan_ and decides whether
 * the file is accepted, and by DataFileLines, which supplies the line numbers to report. Run fixes
 * the order: modules and objects come first, because the function and script checks compare
 * against their counts, and pictures come last, because icon names come from the loaded plan. A
 * file that fails adds a finding and the rest are still checked. PrintFindings writes the sorted
 * result and turns it into a return code.
 */
#include "check/InstallationCheck.h"

#include <QImageReader>
#include <QString>
#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <optional>

#include "check/DataFileLines.h"
#include "check/ScriptChecks.h"
#include "core/Cp1251.h"
#include "core/Crc16.h"
#include "core/FileIo.h"
#include "core/IniFile.h"
#include "core/InstallationPath.h"
#include "core/Plan.h"
#include "core/PlanFiles.h"
#include "core/ScriptFiles.h"
#include "core/TextReader.h"

namespace kvortel {
namespace {

using check::DataFileLines;
using check::LoadedCounts;
using check::RecordList;

constexpr char kEndOfFile = 26;

// The length of the well-formed UTF-8 character at `at`, 0 when there is none. Overlong forms and
// surrogates are refused, which leaves CP1251 text almost no way to pass for UTF-8.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char c = byte(0);
  // The lead byte gives the length. 0x80..0xBF are continuation bytes, 0xC0 and 0xC1 could only
  // start overlong forms, and leads above 0xF4 would pass U+10FFFF, so all of these give 0.
  const std::size_t length = c < 0x80                 ? 1
                             : c >= 0xC2 && c <= 0xDF ? 2
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xF0 && c <= 0xF4 ? 4
                                                      : 0;
  // A character cut off by the end of the text is refused here, which also keeps byte(k) below
  // inside the text.
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    // A continuation byte has the top bits 10, so shifted right by 6 it must be 2: 0x9F >> 6 is 2,
    // while 0x41 >> 6 is 1.
    if ((byte(k) >> 6) != 2) return 0;
  }
  // Four leads limit their second byte further: below 0xA0 after 0xE0 and below 0x90 after 0xF0 is
  // overlong, above 0x9F after 0xED is a surrogate, and above 0x8F after 0xF4 is past U+10FFFF.
  // Those leads have length 3 or 4, so byte(1) exists.
  if ((c == 0xE0 && byte(1) < 0xA0) || (c == 0xED && byte(1) > 0x9F) ||
      (c == 0xF0 && byte(1) < 0x90) || (c == 0xF4 && byte(1) > 0x8F)) {
    return 0;
  }
  return length;
}

// Empty and pure ASCII text pass as well, so a caller looking for real UTF-8 letters must test for
// bytes from 0x80 up itself.
bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

int LineAt(std::string_view contents, std::size_t position) {
  return 1 + static_cast<int>(std::count(contents.begin(), contents.begin() + position, '\n'));
}

// The first line that is UTF-8 beyond ASCII, when the file was saved as UTF-8.
std::optional<int> FirstUtf8Line(std::string_view contents) {
  int number = 1;
  for (std::size_t start = 0; start < contents.size(); ++number) {
    // For a last line without a line end, find gives npos and min turns it into the size; start
    // then goes past the size and ends the loop.
    const std::size_t end = std::min(contents.find('\n', start), contents.size());
    const std::string_view line = contents.substr(start, end - start);
    const bool beyondAscii = std::any_of(
        line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Lines are judged one by one, so a CP1251 line elsewhere in a mixed file does not hide a
    // UTF-8 one.
    if (beyondAscii && IsUtf8(line)) return number;
    start = end + 1;
  }
  return std::nullopt;
}

// A name from Ini.ini is CP1251 from Windows, or already UTF-8 on Linux.
std::string NameForReport(std::string_view name) {
  return IsUtf8(name) ? std::string(name) : Cp1251ToUtf8(name);
}

// Holds the state of one check. plan_, counts_ and the line lists fill up as Run goes through the
// files, and later checks read what earlier ones left, so an object serves for a single Run.
class Checker {
 public:
  explicit Checker(std::string iniPath) : iniPath_(std::move(iniPath)) {
    // Done before any check, because the script checks get crc_ as const and only hash words with
    // it.
    crc_.CrcInitTable(kWordHashPolynomial);
  }

  std::vector<Finding> Run();

 private:
  // Findings of one data file; texts arrive in CP1251.
  void Add(const std::string& file, int line, bool error, const std::string& cp1251Text) {
    findings_.push_back({NameForReport(file), line, error, Cp1251ToUtf8(cp1251Text)});
  }
  void AddUtf8(const std::string& file, int line, bool error, std::string utf8Text) {
    findings_.push_back({NameForReport(file), line, error, std::move(utf8Text)});
  }
  // Binds a file and line to a callback for the script checks, which know nothing of either. It
  // keeps its own copy of the name but also captures this, so it must not outlive the Checker.
  check::Report At(const std::string& file, int line) {
    return
        [this, file, line](bool error, const std::string& text) { Add(file, line, error, text); };
  }

  // The file's lines, or no value (reported) when it cannot be read.
  std::optional<DataFileLines> Read(const std::string& file);
  void NotLoaded(const std::string& file, int line, const std::exception& error);
  void CheckBytes(const std::string& file, std::string_view contents);

  void CheckPlanFile(const std::string& file, bool modules);
  void CheckFunctions(const std::string& file);
  void CheckScripts(const std::string& file);
  void CheckPicture(const std::string& file, int line, const std::string& name,
                    const std::string& what);

  std::string iniPath_;
  Crc16 crc_;
  Plan plan_;
  // A count is set, along with its loaded flag, only after the loader has accepted the file. The
  // flag tells a list with zero entries from one that failed to load.
  LoadedCounts counts_;
  // Entry k belongs to plan_.Modules[k + 1], since the plan's tables are filled from 1;
  // objectLines_ pairs with plan_.Objects the same way. Both stay empty when their file does not
  // load.
  std::vector<DataFileLines::Line> moduleLines_;
  std::vector<DataFileLines::Line> objectLines_;
  std::vector<Finding> findings_;
};

std::optional<DataFileLines> Checker::Read(const std::string& file) {
  std::string contents;
  try {
    contents = ReadFileBytes(ResolveDataFileName(file));
  } catch (const std::exception& error) {
    NotLoaded(file, 0, error);
    return std::nullopt;
  }
  CheckBytes(file, contents);
  return DataFileLines(std::move(contents));
}

// The loader's message is CP1251, but the file's name it quotes is as written in Ini.ini, which
// may be UTF-8 already: that name must not be converted a second time.
void Checker::NotLoaded(const std::string& file, int line, const std::exception& error) {
  std::string text = "does not load: ";
  std::string_view message = error.what();
  // The message is cut at each occurrence of the file name: the pieces between are converted from
  // CP1251, while the name goes through NameForReport. An empty name would be found at 0 forever,
  // hence the first test.
  for (auto at = message.find(file); !file.empty() && at != std::string_view::npos;
       at = message.find(file)) {
    text += Cp1251ToUtf8(message.substr(0, at));
    text += NameForReport(file);
    message.remove_prefix(at + file.size());
  }
  text += Cp1251ToUtf8(message);
  AddUtf8(file, line, true, std::move(text));
}

// What the loaders read without a word: a Ctrl-Z ends the file, and UTF-8 is taken as CP1251.
// A Ctrl-Z with only line ends (or more Ctrl-Zs) after it is how DOS-era editors end every file:
// nothing is lost there, and it is no finding.
void Checker::CheckBytes(const std::string& file, std::string_view contents) {
  const std::size_t end = contents.find(kEndOfFile);
  // The search starts at the Ctrl-Z itself, which is in the skipped set. "a\r\n\x1A\x1A\r\n"
  // therefore gives no finding, while "a\x1A" followed by "b" does.
  const bool dataAfter =
      end != std::string_view::npos &&
      contents.find_first_not_of(std::string_view("\r\n\x1A", 3), end) != std::string_view::npos;
  if (dataAfter) {
    Add(file, LineAt(contents, end), false,
        "a Ctrl-Z (byte 26) ends the file here: nothing after it is read");
  }
  // Only the part before the Ctrl-Z is tested for UTF-8, as the rest is not read.
  if (end != std::string_view::npos) contents = contents.substr(0, end);
  if (const auto line = FirstUtf8Line(contents)) {
    Add(file, *line, false,
        "UTF-8 text in a file read as CP1251 (the file's first such line): its letters show "
        "garbled and no frame matches them");
  }
}

// The module or object file: loaded by the program's loader, located line by line here.
void Checker::CheckPlanFile(const std::string& file, bool modules) {
  auto lines = Read(file);
  if (!lines) return;
  // The limits match those of the program's tables; a count above them leaves the list invalid and
  // without records.
  const RecordList list = check::ReadRecordList(*lines, modules ? 32 : 256);
  try {
    if (modules) {
      LoadModules(plan_, file);
      counts_.modules = plan_.ModuleCount;
      counts_.modulesLoaded = true;
      moduleLines_ = list.records;
    } else {
      LoadObjects(plan_, file);
      counts_.objects = plan_.ObjectCount;
      counts_.objectsLoaded = true;
      objectLines_ = list.records;
    }
  } catch (const std::exception& error) {
    // The letters give the field types in file order, n for a number and s for text. If the third
    // record does not convert, its line is reported; if the count was refused or no bad record is
    // found, the count's line is.
    const auto bad =
        list.valid ? check::FirstBadRecord(list, modules ? "nsnn" : "nnsnn") : std::nullopt;
    NotLoaded(file, bad ? list.records[*bad].number : list.countLine, error);
  }
}

// Uses counts_, so the module and object files must have been handled before.
void Checker::CheckFunctions(const std::string& file) {
  auto lines = Read(file);
  if (!lines) return;
  const RecordList list = check::ReadRecordList(*lines, FunctionTable::Capacity);
  std::size_t loaded = list.records.size();
  try {
    LoadFunctions(plan_, file);
  } catch (const std::exception& error) {
    const auto bad = list.valid ? check::FirstBadRecord(list, "nsn") : std::nullopt;
    NotLoaded(file, bad ? list.records[*bad].number : list.countLine, error);
    // With the bad record at index 2, the two before it are parsed below and still checked. If no
    // record can be blamed, none are.
    loaded = bad ? *bad : 0;
    // The loader keeps nothing of a file that fails: the records before the bad one are read here.
    for (std::size_t k = 0; k < loaded; ++k) {
      // k + 1 stays within the table, because a list with records had a count of at most
      // FunctionTable::Capacity.
      plan_.Functions[k + 1] = ParseFunction(list.records[k].text);
    }
  }
  std::map<std::uint16_t, std::size_t> firstWithCode;
  for (std::size_t k = 0; k < loaded; ++k) {
    const TFunction_& function = plan_.Functions[k + 1];
    const auto report = At(file, list.records[k].number);
    const bool module = function.IsModule;
    const int count = module ? counts_.modules : counts_.objects;
    const bool known = module ? counts_.modulesLoaded : counts_.objectsLoaded;
    // With 10 modules loaded, parent 11 is an error. If the module file failed, the count means
    // nothing, so only 0 and numbers above the module table's capacity are reported.
    if (function.Parent == 0 || (known && function.Parent > count) ||
        (module && function.Parent > ModuleTable::Capacity)) {
      report(true, std::string(module ? "module" : "object") + " function's parent " +
                       std::to_string(function.Parent) + " is outside the " +
                       (module ? "modules" : "objects") + " (" + std::to_string(count) +
                       " loaded): it is in no menu");
    }
    // The menu runs the first function with the chosen one's code.
    const auto [first, added] = firstWithCode.emplace(function.Code, k);
    // emplace leaves an existing entry alone, so a repeated code is compared with its first user,
    // not with the previous one. Repeats with the same actions are no finding.
    if (!added && plan_.Functions[first->second + 1].Command != function.Command) {
      report(false, "code " + std::to_string(function.Code) + " is also the code of line " +
                        std::to_string(list.records[first->second].number) +
                        ": choosing this function runs that one's actions");
    }
    check::CheckActionList(function.Command, crc_, counts_, report);
  }
}

// The file holds two lists one after the other, action scripts and then time scripts, and both are
// checked even when the loader refuses the file.
void Checker::CheckScripts(const std::string& file) {
  auto lines = Read(file);
  if (!lines) return;
  const RecordList actionScripts = check::ReadRecordList(*lines, ScriptTable::Capacity);
  RecordList timeScripts;
  // The second count can be found only after all records of the first list have been read; with
  // the first count refused, its place is unknown and the list stays empty.
  if (actionScripts.valid) timeScripts = check::ReadRecordList(*lines, ScriptTable::Capacity);
  try {
    LoadScripts(plan_, file);
  } catch (const std::exception& error) {
    // The first list being valid puts the blame on the second count's line; otherwise the first
    // count is at fault.
    NotLoaded(file, actionScripts.valid ? timeScripts.countLine : actionScripts.countLine, error);
  }
  for (const RecordList* list : std::array<const RecordList*, 2>{&actionScripts, &timeScripts}) {
    const auto scripts =
        list == &actionScripts ? check::ScriptList::kAction : check::ScriptList::kTime;
    for (const DataFileLines::Line& line : list->records) {
      // The whole line is passed next to its first field so that an empty text can be told apart
      // from a missing '~'.
      check::CheckScriptLine(line.text, FieldReader(line.text).Take(), scripts, crc_, counts_,
                             At(file, line.number));
    }
  }
}

// `name` is the path to open, while `file` and `line` say where the picture is named, which is
// where the finding goes.
void Checker::CheckPicture(const std::string& file, int line, const std::string& name,
                           const std::string& what) {
  QImageReader reader(QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size())));
  // The format is taken from the content, so the file's extension does not decide whether it
  // loads.
  reader.setDecideFormatFromContent(true);
  // The picture is decoded in full, not just its header, so damaged image data can show up here
  // too.
  if (!reader.read().isNull()) return;
  const bool missing = reader.error() == QImageReader::FileNotFoundError;
  Add(file, line, false,
      what + " cannot be loaded: " + (missing ? "file not found" : "not a valid picture"));
}

std::vector<Finding> Checker::Run() {
  // Read as the program reads it, an unreadable file would be one whose options are all unset.
  try {
    ReadFileBytes(iniPath_);
  } catch (const std::exception&) {
    Add(iniPath_, 0, true, "the configuration file cannot be read");
    return findings_;
  }
  const IniFile ini(iniPath_);
  const bool linksDrawn = ini.ReadInteger("Options", "communication", 0) != 0;
  // A missing key and an empty value look the same here: both are reported, and the empty result
  // makes the steps below skip that file.
  const auto option = [&](const char* key) {
    std::string value = ini.ReadString("Options", key, "");
    if (value.empty()) Add(iniPath_, 0, true, std::string("[Options] ") + key + " is not set");
    return value;
  };
  const std::string picture = option("file_BMP");
  const std::string moduleFile = option("file_Module");
  const std::string objectFile = option("file_Object_");
  const std::string functionFile = option("file_Function_");
  const std::string scriptFile = option("file_Script");

  // The order matters: CheckFunctions and CheckScripts compare numbers with the counts these first
  // two calls set.
  if (!moduleFile.empty()) CheckPlanFile(moduleFile, true);
  if (!objectFile.empty()) CheckPlanFile(objectFile, false);
  if (!functionFile.empty()) CheckFunctions(functionFile);
  if (!scriptFile.empty()) CheckScripts(scriptFile);

  if (!picture.empty()) {
    CheckPicture(picture, 0, ResolveDataFileName(picture), "the plan picture");
  }
  for (std::size_t k = 0; k < moduleLines_.size(); ++k) {
    const TModule& module = plan_.Modules[k + 1];
    // A module without an icon name falls back to chip.bmp, and that file is then checked like any
    // other; objects fall back to question.bmp.
    const std::string icon = module.Icon.empty() ? "Object\\chip.bmp" : "Object\\" + module.Icon;
    CheckPicture(moduleFile, moduleLines_[k].number, ResolveInstallationPath(icon),
                 "the icon '" + icon + "'");
  }
  for (std::size_t k = 0; k < objectLines_.size(); ++k) {
    const TObject_& object = plan_.Objects[k + 1];
    const auto report = At(objectFile, objectLines_[k].number);
    // A link is judged only when links are switched on and the modules loaded; otherwise the count
    // would be 0 and every object with a module would be reported.
    if (linksDrawn && counts_.modulesLoaded && object.Module > counts_.modules) {
      report(false, "module " + std::to_string(object.Module) + " is not loaded (" +
                        std::to_string(counts_.modules) +
                        " modules): the object's link is not drawn");
    }
    const std::string icon =
        object.Icon.empty() ? "Object\\question.bmp" : "Object\\" + object.Icon;
    CheckPicture(objectFile, objectLines_[k].number, ResolveInstallationPath(icon),
                 "the icon '" + icon + "'");
  }

  std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  });
  return findings_;
}

// Control bytes as the journal writes them, \xHH: a NUL must not cut the line, an ESC must not
// reach the terminal. A backslash stays single, as in the icon names the findings quote.
void AppendControlsEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xD0 would be negative and pass for a control
    // byte; as unsigned it is 208 and is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      out += "\\x";
      // The high half comes first: ESC is 27, so 27 >> 4 gives 1, 27 & 15 gives 11, and the output
      // is \x1B.
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
}

}  // namespace

std::vector<Finding> CheckInstallation(const std::string& iniPath) {
  return Checker(iniPath).Run();
}

int PrintFindings(const std::vector<Finding>& findings, std::FILE* out) {
  int errors = 0;
  for (const Finding& finding : findings) {
    errors += finding.error ? 1 : 0;
    std::string line;
    AppendControlsEscaped(line, finding.file);
    if (finding.line > 0) {
      line += ':';
      line += std::to_string(finding.line);
    }
    line += finding.error ? ": error: " : ": warning: ";
    AppendControlsEscaped(line, finding.text);
    line += '\n';
    std::fputs(line.c_str(), out);
  }
  if (findings.empty()) {
    std::fprintf(out, "no findings\n");
    return 0;
  }
  // Whatever is not an error is a warning: three findings with one error end in "1 error, 2
  // warnings". Warnings alone also return 1.
  const int warnings = static_cast<int>(findings.size()) - errors;
  std::fprintf(out, "%d error%s, %d warning%s\n", errors, errors == 1 ? "" : "s", warnings,
               warnings == 1 ? "" : "s");
  return 1;
}

}  // namespace kvortel
