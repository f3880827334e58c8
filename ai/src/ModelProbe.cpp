/*
 * Finds out whether a model file can be loaded by letting a separate program try it, so a crash
 * there does not take down this process. The verdict is kept in a small JSON record beside the
 * model, together with the file's size and modification time. check() uses that record while both
 * values still match and otherwise runs probe(), which writes a new one. Whoever renames or
 * deletes a model has to call moveRecord() or forget(), since the record is found by the file's
 * name.
 */
#include "mivela/ai/ModelProbe.h"

#include <signal.h>
#include <string.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "mivela/core/UUID.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/ProgramRun.h"

namespace mivela {

namespace {

const Logger& logger() {
  static const Logger log("ModelProbe");
  return log;
}

// ".<name>.probe" beside the model: hidden, and not a ".gguf" file, so the
// model list never shows it.
std::filesystem::path recordPath(const std::filesystem::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".probe");
}

struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};

// Both values or none: without a stamp a verdict could not be tied to the file's content.
std::optional<FileStamp> stampOf(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(file, error);
  if (error) return std::nullopt;
  return FileStamp{size, static_cast<std::int64_t>(modified.time_since_epoch().count())};
}

// The record is written under a random name and then renamed, so a reader does not meet a
// half-written record.
void writeRecord(const std::filesystem::path& file, const FileStamp& stamp, const ModelProbe::Verdict& verdict) {
  const nlohmann::json record{
      {"size", stamp.size}, {"modified", stamp.modified}, {"ok", verdict.ok}, {"reason", verdict.reason}};
  const auto target = recordPath(file);
  auto temporary = target;
  temporary += "." + UUID::random().uuidString();
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << record.dump();
    if (!out) {
      logger().error("cannot record the check of " + file.filename().string());
      return;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) std::filesystem::remove(temporary, error);
}

// The probe prints its verdict last; anything a library printed before it
// is not the reason.
std::string lastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // With trailing line ends already cut, "warning\nbad tensor\r\n" gives "bad tensor"; text
  // without a line break is returned whole.
  const auto start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

}  // namespace

ModelProbe::ModelProbe(ModelProbeOptions options) : options_(std::move(options)) {
  // By default the probe program is expected in the same folder as the running executable.
  if (options_.program.empty()) options_.program = Bundle::main().executableFolder() / "MivelaModelProbe";
}

ModelProbe::Verdict ModelProbe::probe(const std::filesystem::path& file) const {
  // Taken before the run: if the file changes during the check, the record no longer matches it
  // and is ignored later.
  const auto stamp = stampOf(file);
  if (!stamp) return {false, "模型文件无法读取"};
  // The memory limit grows with the model: its file size plus a fixed headroom.
  ProgramRunOptions run{.timeLimit = options_.timeLimit,
                        .maxOutputBytes = 4096,
                        .memoryLimitBytes = stamp->size + options_.memoryHeadroomBytes};
  const auto result = runProgram(options_.program.string(), {options_.program.string(), file.string()}, run);
  Verdict verdict;
  // Exit code 127 is the usual sign that a command could not be executed.
  if (!result.started || result.exitCode == 127) {
    // Not the file's fault: nothing is recorded, and nothing is loaded.
    logger().error("the model probe program cannot run: " + options_.program.string());
    return {false, "模型检查程序无法运行"};
  }
  // Tested before the signal, so a run that reports both counts as a timeout and not as a damaged
  // file.
  if (result.timedOut) {
    verdict.reason = "模型文件检查超时（" + std::to_string(options_.timeLimit.count() / 1000) + " 秒）";
  } else if (result.signal != 0) {
    verdict.reason = std::string("模型文件已损坏：加载时进程异常终止（") + sigabbrev_np(result.signal) + "）";
  } else if (result.exitCode == 0) {
    verdict.ok = true;
  } else {
    // The runner's own account of the refusal.
    const std::string line = lastLine(result.output);
    verdict.reason = line.empty() ? "模型文件已损坏：加载失败" : line;
  }
  logger().info("checked " + file.filename().string() + ": " + (verdict.ok ? "ok" : verdict.reason));
  // Refusals, crashes and timeouts are recorded as well, so check() does not repeat them for an
  // unchanged file.
  writeRecord(file, *stamp, verdict);
  return verdict;
}

std::optional<ModelProbe::Verdict> ModelProbe::recorded(const std::filesystem::path& file) const {
  const auto stamp = stampOf(file);
  if (!stamp) return std::nullopt;
  std::ifstream in(recordPath(file), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, broken JSON yields a discarded value, which is not an object and
  // so counts as no record.
  const auto record = nlohmann::json::parse(text.str(), nullptr, false);
  if (!record.is_object()) return std::nullopt;
  try {
    const auto size = record.value("size", std::uint64_t{0});
    const auto modified = record.value("modified", std::int64_t{0});
    if (size != stamp->size || modified != stamp->modified) return std::nullopt;
    // A record lacking "ok" is read as a refusal.
    return Verdict{record.value("ok", false), record.value("reason", std::string())};
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a damaged record: check again
  }
}

ModelProbe::Verdict ModelProbe::check(const std::filesystem::path& file) const {
  if (auto verdict = recorded(file)) return *verdict;
  return probe(file);
}

void ModelProbe::forget(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(recordPath(file), ignored);
}

}  // namespace mivela

namespace mivela {

// An existing record at the new name is replaced. If there is nothing to move, the error is
// ignored.
void ModelProbe::moveRecord(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ignored;
  std::filesystem::rename(recordPath(from), recordPath(to), ignored);
}

}  // namespace mivela
