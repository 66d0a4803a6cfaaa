#include "ipc/bindings_declarations.hpp"

#include <set>

#include "support/fatal.hpp"
#include "support/json_reader.hpp"

namespace tamrix::ipc {
namespace {

using nlohmann::json;

constexpr std::string_view DECLARATIONS_PRELUDE =
    R"(// Generated at build time from the command table and the event list. Do not edit.
//
// The types of the bindings module beside this file: every record, enum and event payload that
// crosses between the interface and the back end, and every command.

/** The answer of a command that can fail: its value, or its failure (a text in the message language). */
export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

/** The value of an answer, or a throw of its failure. */
export declare function unwrap<T, E>(result: Result<T, E>): T;

)";

// Names the prelude and the interfaces below declare; a described type of the same name would clash.
const std::set<std::string, std::less<>> RESERVED = {"Result", "Commands", "EventPayloads", "EventName"};

bool is_identifier(std::string_view key) {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string property_name(std::string_view key) {
  return is_identifier(key) ? std::string(key) : tamrix::json::dump(json(std::string(key)));
}

std::string type_expression(const json& type);

// A type that is followed by "[]" must not be a union.
std::string element_expression(const json& type) {
  std::string inner = type_expression(type);
  return inner.find(" | ") == std::string::npos ? inner : "(" + inner + ")";
}

std::string type_expression(const json& type) {
  const std::string& kind = type.at("kind").get_ref<const std::string&>();
  if (kind == "primitive") {
    const std::string& word = type.at("type").get_ref<const std::string&>();
    if (word == "boolean") return "boolean";
    if (word == "text") return "string";
    return "number";
  }
  if (kind == "optional") return type_expression(type.at("of")) + " | null";
  if (kind == "list") return element_expression(type.at("of")) + "[]";
  if (kind == "map") return "{ [key: string]: " + type_expression(type.at("value")) + " }";
  if (kind == "reference") return type.at("name").get<std::string>();
  if (kind == "tuple") {
    const json& elements = type.at("elements");
    if (elements.empty()) return "null";
    std::string out = "[";
    for (std::size_t i = 0; i < elements.size(); ++i) out += (i ? ", " : "") + type_expression(elements[i]);
    return out + "]";
  }
  if (kind == "union") {
    std::string out;
    std::set<std::string> seen;
    for (const auto& member : type.at("of")) {
      std::string word = type_expression(member);
      if (seen.insert(word).second) out += (out.empty() ? "" : " | ") + word;
    }
    return out;
  }
  fatal("a type description of unknown kind: " + kind);
}

void append_doc_comment(std::string& out, std::string_view doc, std::string_view indent) {
  std::string text(doc);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  for (std::size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at)) text.replace(at, 2, "*\\/");
  out += std::string(indent) + "/**\n";
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    out += std::string(indent) + (line.empty() ? " *\n" : " * " + std::string(line) + "\n");
    start = end + 1;
  }
  out += std::string(indent) + " */\n";
}

// The members of a record or of a tagged variant, one per line.
std::string members(const json& fields, std::string_view indent) {
  std::string out;
  for (const auto& field : fields) {
    append_doc_comment(out, field.at("docs").get<std::string>(), indent);
    out += std::string(indent) + property_name(field.at("key").get<std::string>()) +
           (field.at("mayBeAbsent").get<bool>() ? "?" : "") + ": " + type_expression(field.at("type")) + ";\n";
  }
  return out;
}

std::string named_declaration(const json& named) {
  const std::string name = named.at("name").get<std::string>();
  if (RESERVED.contains(name)) fatal("a described type is named like a declaration of the bindings: " + name);
  const json& definition = named.at("definition");
  const std::string& kind = definition.at("kind").get_ref<const std::string&>();
  std::string out;
  append_doc_comment(out, named.at("docs").get<std::string>(), "");
  if (kind == "record")
    return out + "export interface " + name + " {\n" + members(definition.at("fields"), "  ") + "}\n";
  if (kind != "enum") fatal("a named type of unknown kind: " + kind);
  const std::string& representation = definition.at("representation").get_ref<const std::string&>();
  std::string alternatives;
  for (const auto& variant : definition.at("variants")) {
    std::string alternative;
    if (representation == "external") {
      alternative = tamrix::json::dump(json(variant.at("name").get<std::string>()));
    } else if (representation == "internal") {
      const std::string tag = definition.at("tag").get<std::string>();
      alternative = "{ " + property_name(tag) + ": " + tamrix::json::dump(json(variant.at("name").get<std::string>())) +
                    ";\n" + members(variant.at("fields"), "    ") + "  }";
    } else if (representation == "untagged") {
      const json& fields = variant.at("fields");
      alternative = fields.empty() ? "null" : type_expression(fields.at(0).at("type"));
    } else {
      fatal("an enum of unknown representation: " + representation);
    }
    alternatives += "\n  | " + alternative;
  }
  return out + "export type " + name + " =" + (alternatives.empty() ? " never" : alternatives) + ";\n";
}

std::string answer_type(const CommandSignature& signature) {
  if (!signature.result) return "void";
  const std::string success = type_expression(signature.result->success);
  if (!signature.result->error) return success;
  return "Result<" + success + ", " + type_expression(*signature.result->error) + ">";
}

std::string parameters(const CommandSignature& signature) {
  // A parameter may be left out only when every later one may be too.
  std::size_t first_omissible = signature.arguments.size();
  while (first_omissible > 0 && signature.arguments[first_omissible - 1].optional) --first_omissible;
  std::string out;
  for (std::size_t i = 0; i < signature.arguments.size(); ++i) {
    const auto& argument = signature.arguments[i];
    out += (i ? ", " : "") + camel_case(argument.name) + (i >= first_omissible ? "?" : "") + ": " +
           type_expression(argument.type);
  }
  return out;
}

}  // namespace

std::string render_bindings_declarations(std::span<const CommandSignature> signatures,
                                         std::span<const EventDescription> events,
                                         const records::TypeCollection& types) {
  std::string out(DECLARATIONS_PRELUDE);
  for (const auto& named : types.to_json()) out += named_declaration(named) + "\n";

  out += "/** Every command of the back end, as the bindings module calls it. */\nexport interface Commands {\n";
  for (const auto& signature : signatures) {
    append_doc_comment(out, signature.doc, "  ");
    out += "  " + camel_case(signature.name) + "(" + parameters(signature) + "): Promise<" + answer_type(signature) +
           ">;\n";
  }
  out +=
      "}\n\nexport declare const commands: Commands;\n\n"
      "/** The commands that answer a Result; the others answer their value as it is. */\n"
      "export declare const answersResult: ReadonlySet<keyof Commands>;\n\n";

  out +=
      "/** Every event the back end sends, by name, and the payload it carries. */\nexport interface EventPayloads {\n";
  for (const auto& event : events)
    out += "  " + tamrix::json::dump(json(std::string(event.name))) + ": " + type_expression(event.payload) + ";\n";
  out += "}\n\nexport type EventName = keyof EventPayloads;\n";
  return out;
}

}  // namespace tamrix::ipc
