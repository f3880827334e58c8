/*
 * Registers the program with the desktop as the handler of one MIME type. It writes a desktop
 * entry that launches the given executable, then edits the user's list of default applications so
 * the type points at that entry. Both texts are built in memory first and reach the disk through
 * one helper that stages a temporary file and renames it. The entry goes first, because the list
 * refers to it by file name.
 */
#include "mivela/platform/HostDesktopEntry.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "mivela/platform/Log.h"
#include "mivela/platform/StandardPaths.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

const Logger& logger() {
  static const Logger log("HostDesktopEntry");
  return log;
}

// An argument of an Exec line: bare when it holds none of the characters
// that the desktop-entry format reserves (xdg-open's generic mode takes the
// first word of the line with its quotes), else inside double quotes, where
// '"', '`', '$' and '\' take a backslash. Either way '%' is doubled.
std::string execArgument(const std::string& text) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // Empty text fails this test on purpose and comes out as a pair of quotes, since a bare empty
  // argument would vanish from the line.
  if (!text.empty() && text.find_first_of(kReserved) == std::string::npos) {
    std::string bare;
    for (const char c : text) {
      if (c == '%') bare += '%';
      bare += c;
    }
    return bare;
  }
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The desktop entry format itself escapes backslashes once more.
  std::string escaped;
  // Quoting and this pass add up: a single backslash in the path becomes two above and four here,
  // and a '$' ends up behind two backslashes.
  for (const char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool writeAtomically(const fs::path& file, const std::string& text) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return false;
  // The staged file sits in the target's own folder so the rename stays on one file system, and
  // the process id keeps two running instances from writing to the same staged file.
  const fs::path staged = file.parent_path() / ("." + file.filename().string() + ".tmp-" + std::to_string(::getpid()));
  {
    std::ofstream out(staged, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings out write errors, such as a full disk, that the buffered stream would
    // otherwise hold back until after the rename.
    if (!out.flush()) return false;
  }
  fs::rename(staged, file, error);
  if (error) fs::remove(staged, error);
  return !error;
}

// Copies the list line by line and changes only the entry for this type, so the user's other
// defaults and sections stay in order. Running it on its own output gives the same text again.
std::string withHandler(const std::string& existing) {
  const std::string entry = std::string(HostDesktopEntry::kMimeType) + "=" + std::string(HostDesktopEntry::kFileName);
  std::vector<std::string> lines;
  std::istringstream in(existing);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  bool inDefaults = false;
  bool placed = false;
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (!line.empty() && line.front() == '[') {
      // The section ends without an entry for the type, so it goes in before the next header;
      // after that header it would belong to another section.
      if (inDefaults && !placed) {
        out.push_back(entry);
        placed = true;
      }
      inDefaults = line == "[Default Applications]";
    } else if (inDefaults && line.starts_with(std::string(HostDesktopEntry::kMimeType) + "=")) {
      // The first line for the type is replaced where it stands and later duplicates are dropped.
      if (!placed) out.push_back(entry);
      placed = true;
      continue;
    }
    out.push_back(line);
  }
  // Reached when the section is missing or is the last one in the text; only a missing section
  // needs its header. Empty input yields just the header and the entry.
  if (!placed) {
    if (!inDefaults) out.push_back("[Default Applications]");
    out.push_back(entry);
  }
  std::string text;
  for (const auto& line : out) text += line + "\n";
  return text;
}

// The program's icon in its bundle ("<bundle>/Contents/Resources"), as a
// desktop-entry string (backslashes and line breaks escaped); nothing for a
// program outside a bundle.
std::string iconLine(const fs::path& executable) {
  const fs::path macos = executable.parent_path();
  if (macos.filename() != "MacOS" || macos.parent_path().filename() != "Contents") return {};
  std::string value;
  for (const char c : (macos.parent_path() / "Resources/mivelakeyboard.svg").string()) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else {
      value += c;
    }
  }
  return "Icon=" + value + "\n";
}

}  // namespace

HostDesktopEntry::Places HostDesktopEntry::defaultPlaces() {
  return {.applicationsFolder = StandardPaths::applicationSupport() / "applications",
          .mimeAppsList = StandardPaths::configHome() / "mimeapps.list"};
}

// The "%u" is where the launcher puts the address being opened. It stays outside execArgument,
// which would double its percent sign and turn it into plain text.
std::string HostDesktopEntry::entryText(const fs::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Mivela Keyboard\n"
         "Name[zh_CN]=Mivela 输入法\n"
         "Name[zh_TW]=Mivela 輸入法\n"
         "Exec=" + execArgument(executable.string()) + " %u\n" + iconLine(executable) +
         "Terminal=false\n"
         "Categories=Settings;\n"
         "MimeType=" + std::string(kMimeType) + ";\n";
}

bool HostDesktopEntry::install(const fs::path& executable, const Places& places) {
  if (!writeAtomically(places.applicationsFolder / std::string(kFileName), entryText(executable))) {
    logger().error("cannot write the desktop entry");
    return false;
  }
  std::string existing;
  // A list that does not exist yet counts as empty text, from which withHandler makes a new
  // section.
  if (std::ifstream in(places.mimeAppsList, std::ios::binary); in) {
    std::ostringstream text;
    text << in.rdbuf();
    existing = text.str();
  }
  if (!writeAtomically(places.mimeAppsList, withHandler(existing))) {
    logger().error("cannot record the handler of the settings addresses");
    return false;
  }
  return true;
}

}  // namespace mivela
