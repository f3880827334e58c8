/*
 * Builds the XML text that describes an input-method component to IBus and installs it in a
 * folder. The text is assembled by string concatenation, so each value passes through the XML
 * escaping helper, and command arguments are quoted for the shell first. Writing goes through a
 * temporary file in the target folder that is renamed over the final name, so a reader sees the
 * old file or the complete new one. Failures are logged and returned as false.
 */
#include "mivela/platform/IBusComponentFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mivela/platform/Log.h"
#include "mivela/platform/StandardPaths.h"
#include "WriteAll.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

const Logger& logger() {
  static const Logger log("IBusComponentFile");
  return log;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One argument in single quotes, as a POSIX shell (and GLib's argument
// splitting, which IBus uses) reads it back.
std::string shellQuoted(std::string_view argument) {
  // For example, it's becomes 'it'\''s': the quote closes, an escaped quote follows, and a new
  // quoted part opens. An empty argument still yields '' and so is not lost.
  std::string out = "'";
  for (const char c : argument) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string element(std::string_view indent, std::string_view name, std::string_view value) {
  return std::string(indent) + "<" + std::string(name) + ">" + escaped(value) + "</" + std::string(name) + ">\n";
}


}  // namespace

fs::path IBusComponentFile::defaultFolder() { return StandardPaths::applicationSupport() / "ibus" / "component"; }

fs::path IBusComponentFile::fileFor(const fs::path& folder, std::string_view componentName) {
  return folder / (std::string(componentName) + ".xml");
}

std::string IBusComponentFile::xml(const IBusComponent& component) {
  // Quoting for the shell comes first and XML escaping second, inside element(), because the
  // reader undoes them in the opposite order. The arguments "/opt/a b" and "-x" give '/opt/a b'
  // '-x', whose quotes then appear as &apos; in the file.
  std::string command;
  for (const auto& argument : component.command) {
    if (!command.empty()) command += ' ';
    command += shellQuoted(argument);
  }
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<component>\n";
  text += element("  ", "name", component.name);
  text += element("  ", "description", component.description);
  text += element("  ", "exec", command);
  text += element("  ", "version", component.version);
  text += element("  ", "license", "");
  text += element("  ", "author", "");
  text += element("  ", "homepage", "");
  text += element("  ", "textdomain", "");
  text += "  <engines>\n";
  for (const auto& engine : component.engines) {
    text += "    <engine>\n";
    text += element("      ", "name", engine.name);
    text += element("      ", "longname", engine.longName);
    text += element("      ", "description", engine.longName);
    text += element("      ", "language", kLanguage);
    text += element("      ", "license", "");
    text += element("      ", "author", "");
    text += element("      ", "layout", "us");
    text += element("      ", "rank", "0");
    text += "    </engine>\n";
  }
  text += "  </engines>\n</component>\n";
  return text;
}

bool IBusComponentFile::write(const fs::path& folder, const IBusComponent& component) {
  // The name becomes the file name, so it is checked before a path is built from it.
  if (!StandardPaths::isPlainName(component.name)) {
    logger().error("no component file for a component without a plain name");
    return false;
  }
  std::error_code error;
  // The error is not looked at here: if the folder is missing afterwards, mkstemp fails and that
  // failure is reported.
  fs::create_directories(folder, error);
  const fs::path file = fileFor(folder, component.name);
  std::string temporary = (folder / (file.filename().string() + ".XXXXXX")).string();
  // mkstemp replaces the X characters in place and creates the file readable by its owner alone,
  // which is why the mode is widened next.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    logger().error("cannot write in " + folder.string() + ": " + std::strerror(errno));
    return false;
  }
  ::fchmod(fd, 0644);
  // The data is synced before the rename, so that after a crash the final name does not stand for
  // a file whose contents never reached the disk.
  const bool written = writeAll(fd, xml(component)) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
    logger().error("cannot write " + file.string() + ": " + std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace mivela
