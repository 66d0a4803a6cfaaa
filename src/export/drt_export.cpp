/*
 * Exports a timeline by handing the work to an external script host and judging the result
 * afterwards. The xmeml file carries the timeline, and the generated Lua script carries two paths
 * as string literals: the xmeml to import and the fresh file to export to. Control returns here
 * when the host has ended or run out of time; its output then serves only as error text, while
 * success rests on the exit state and the fresh file. The real output path is first touched in the
 * last step.
 */
#include "export/drt_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "export/xmeml_writer.hpp"
#include "i18n/messages.hpp"
#include "support/fs.hpp"
#include "support/random.hpp"
#include "support/text.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Creates `path` (never an existing file or a link planted under the name) and writes `bytes`.
Status write_new_file(const stdfs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failure(errno_text(errno));
  fs::UniqueFd file(fd);
  // One write may take fewer bytes than asked, so the loop goes on from where it stopped, and an
  // interrupted call is repeated. An error can leave a partial file, which the caller discards.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(errno_text(errno));
    done += static_cast<std::size_t>(n);
  }
  // Closed by hand because close can report a write error that a destructor would swallow;
  // release() keeps the descriptor from being closed twice.
  if (::close(file.release()) != 0) return failure(errno_text(errno));
  return {};
}

std::string write_failed(const stdfs::path& path, const std::string& error) {
  return i18n::tr("rust.export_timeline.error.write_failed", {{"path", fs::path_text(path)}, {"error", error}});
}

std::string export_failed(const std::string& error) {
  return i18n::tr("rust.export_timeline.error.resolve_export_failed", {{"error", error}});
}

std::string host_output_text(const std::string& bytes) { return std::string(text::trim(text::to_valid_utf8(bytes))); }

}  // namespace

std::string lua_string_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where plain char is signed, UTF-8 bytes from 0x80 up are negative and would pass the < 0x20
    // test below.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          // Lua has no \u escape of four digits; three decimal digits read the same in every version.
          const std::string digits = std::to_string(byte);
          // The padding matters when a digit follows: byte 1 and then "2" gives \0012, while an
          // unpadded \12 would be read as one character.
          out += "\\" + std::string(3 - digits.size(), '0') + digits;
        } else {
          out.push_back(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string drt_export_script(const stdfs::path& xmeml, const stdfs::path& drt) {
  // The export result is checked last, so the previous timeline is restored and the imported one
  // deleted even when the export returned false.
  return "local resolve = Resolve()\n"
         "if not resolve then error(\"TAMRIX_RESOLVE_UNAVAILABLE\") end\n"
         "local manager = resolve:GetProjectManager()\n"
         "local project = manager and manager:GetCurrentProject()\n"
         "if not project then error(\"TAMRIX_RESOLVE_PROJECT_UNAVAILABLE\") end\n"
         "local pool = project:GetMediaPool()\n"
         "local previous = project:GetCurrentTimeline()\n"
         "local timeline = pool:ImportTimelineFromFile(" +
         lua_string_literal(fs::path_text(xmeml)) +
         ")\n"
         "if not timeline then error(\"TAMRIX_RESOLVE_XML_IMPORT_FAILED\") end\n"
         "local exported = timeline:Export(" +
         lua_string_literal(fs::path_text(drt)) +
         ", resolve.EXPORT_DRT)\n"
         "if previous then project:SetCurrentTimeline(previous) end\n"
         "pool:DeleteTimelines({timeline})\n"
         "if not exported then error(\"TAMRIX_RESOLVE_DRT_EXPORT_FAILED\") end\n";
}

Status export_drt_with_resolve(const stdfs::path& output, std::string_view timeline_name, std::string_view media_name,
                               std::string_view media_url, const TimelineMediaInfo& info,
                               std::span<const KeptRange> kept, const resolve::ScriptHost& host) {
  if (!resolve::script_host_installed(host)) {
    return failure(i18n::lookup_message("rust.export_timeline.error.resolve_not_installed"));
  }
  const std::string id = random_uuid_v4();
  const stdfs::path folder = fs::temp_root();
  const stdfs::path xmeml = folder / ("tamrix-" + id + ".xml");
  const stdfs::path script = folder / ("tamrix-" + id + ".lua");
  // Placed in the output's own folder so that the final rename stays on one filesystem. For
  // "Cut.drt" the name is ".Cut.drt-<id>.drt".
  const stdfs::path fresh = output.parent_path() / ("." + output.filename().string() + "-" + id + ".drt");

  if (auto st = write_new_file(xmeml, write_xmeml(timeline_name, media_name, media_url, info, kept)); !st) {
    discard_file(xmeml);
    return failure(write_failed(xmeml, st.error()));
  }
  if (auto st = write_new_file(script, drt_export_script(xmeml, fresh)); !st) {
    discard_file(xmeml);
    discard_file(script);
    return failure(write_failed(script, st.error()));
  }
  auto run = resolve::run_lua_script(host, script);
  // The host needs both files until it returns. Removing them before the result is examined covers
  // each exit below.
  discard_file(xmeml);
  discard_file(script);

  std::error_code ec;
  // symlink_status does not follow links, so a link under this name does not count as the export.
  // A missing file simply yields false.
  const bool created = stdfs::is_regular_file(stdfs::symlink_status(fresh, ec));
  if (!run || run->timed_out || !run->exit.success() || !created) {
    discard_file(fresh);
    // This case comes first because the other branches read fields of run, which exist only if the
    // host could be run.
    if (!run) return failure(export_failed(run.error()));
    if (run->timed_out) {
      // Whole seconds are shown as such: 30000 gives "30 s", 1500 gives "1500 ms".
      const auto ms = host.time_limit.count();
      return failure(export_failed("the script host did not finish within " +
                                   (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms")));
    }
    std::string detail = host_output_text(run->stderr_text);
    if (detail.empty()) detail = host_output_text(run->stdout_text);
    return failure(export_failed(detail));
  }
  return finalize_timeline_file(fresh, output);
}

}  // namespace tamrix::exporting
