#include "ipc/bindings_module.hpp"

#include <string_view>

namespace tamrix::ipc {
namespace {

constexpr std::string_view PRELUDE = R"(// Generated at build time from the command table. Do not edit.
//
// Every command of the back end as an async function. Commands that can fail resolve to
// {status: "ok", data} or {status: "error", error}; unwrap() turns that back into a value or a throw.

function invoke(command, args) {
  const ipc = globalThis.__TAMRIX_IPC__;
  if (!ipc || typeof ipc.invoke !== "function") {
    throw new Error("the tamrix IPC bridge is not available on this page");
  }
  return args === undefined ? ipc.invoke(command) : ipc.invoke(command, args);
}

async function wrapped(command, args) {
  try {
    return { status: "ok", data: await invoke(command, args) };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: e };
  }
}

export function unwrap(result) {
  if (result.status === "ok") return result.data;
  throw result.error;
}

export const commands = {
)";

void append_doc(std::string& out, std::string_view doc) {
  if (doc.empty()) return;
  out += "  /**\n";
  std::size_t start = 0;
  while (start <= doc.size()) {
    std::size_t end = doc.find('\n', start);
    if (end == std::string_view::npos) end = doc.size();
    std::string_view line = doc.substr(start, end - start);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    std::string text(line);
    for (std::size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at))
      text.replace(at, 2, "*\\/");
    out += text.empty() ? "   *\n" : "   * " + text + "\n";
    start = end + 1;
  }
  out += "   */\n";
}

}  // namespace

std::string render_bindings_module(std::span<const CommandSignature> signatures) {
  std::string out(PRELUDE);
  for (const auto& signature : signatures) {
    append_doc(out, signature.doc);
    std::string parameters;
    std::string object;
    for (const auto& argument : signature.arguments) {
      const std::string key = camel_case(argument.name);
      if (!parameters.empty()) {
        parameters += ", ";
        object += ", ";
      }
      parameters += key;
      // An optional argument left out by the caller is sent as null, never dropped from the object.
      object += argument.optional ? key + ": " + key + " ?? null" : key;
    }
    const std::string args = signature.arguments.empty() ? "" : ", { " + object + " }";
    const bool plain = signature.result && !signature.result->error;
    out += "  async " + camel_case(signature.name) + "(" + parameters + ") {\n";
    if (plain) {
      out += "    return await invoke(\"" + signature.name + "\"" + args + ");\n";
    } else {
      out += "    return await wrapped(\"" + signature.name + "\"" + args + ");\n";
    }
    out += "  },\n";
  }
  out +=
      "};\n\n// The commands that answer {status, data|error}; the others answer their value as it is.\n"
      "export const answersResult = new Set([";
  bool first = true;
  for (const auto& signature : signatures) {
    if (signature.result && !signature.result->error) continue;
    out += (first ? "" : ", ") + std::string("\"") + camel_case(signature.name) + "\"";
    first = false;
  }
  out += "]);\n";
  return out;
}

}  // namespace tamrix::ipc
