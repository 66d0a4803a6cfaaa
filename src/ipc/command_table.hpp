// The command table: every command the interface may invoke, in the order of the bindings module,
// with how its arguments are read, how its body is run and answered, and how its signature is
// described for the interface's bindings. This is the fixed surface of the back end.
//
// A group file in src/commands binds each of its commands with one line, and that line is all there
// is of the command: its name, whether it runs inline on the thread that delivers the call or as a
// task on the shared pool, its doc comment for the bindings, its parameter names and its body:
//
//   bind(table, {"rename_workspace", Task}, params("workspace_id", "next_name"), &workspace::rename_workspace);
//   bind(table, {"greet", Inline, " Simple greeting."}, params("name"), &settings::greet);
//
// Commands keep the order of their bind lines (the group files in the order commands.cpp runs them),
// which is the order of the bindings module. The parameter names are the body's in snake_case, one
// per parameter, in order. The body's C++ parameter types decide the rest:
//   - a value or const reference is a sent argument, read from the key that is the name in camelCase;
//     `std::optional<X>` makes it optional (a missing key, null, or arguments that are not an object
//     give nothing);
//   - `AppHandle&`, or a reference to a class derived from it, is the application handle, and so is
//     `records::EventSink&`: a body that only sends events takes the sink, not the application;
//   - any other non-const reference `S&` is the managed state registered under type S, and so is a
//     const reference to a type marked with `injected_state` (state that bodies only read).
//   - a const reference to an `arguments_record` is a group of sent arguments: each
//     field of its table (keyed by the parameter name in snake_case) is read, checked and described
//     as a separate argument, so a long list of same-typed parameters is named once; its own name in
//     params() is never sent;
// The return type is `std::expected<T, E>` (failure type E: text, or RecoveryError) or a plain value
// that cannot fail. Owners' functions know nothing of JSON; the field tables of their records do.
//
// A command whose owner has not built its body yet is declared by its function type instead:
//
//   declare<Result<WorkspaceRecord>(std::int32_t, std::string)>(table, {"rename_workspace", Task},
//                                                              params("workspace_id", "next_name"));
//
// It is described like any other and answers a failure that names it.
//
// The table is filled once at start-up and read-only afterwards; reading it is thread-safe.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "ipc/invoke.hpp"
#include "records/record.hpp"
#include "support/result.hpp"
#include "support/type_traits.hpp"

namespace tamrix::ipc {

enum class CommandMode { Inline, Task };
// Bind lines name the mode bare: {"greet", Inline}.
using enum CommandMode;

// What a bind line says of its command besides the body. The texts are the line's literals.
struct CommandInfo {
  std::string_view name;  // snake_case, unique
  CommandMode mode;
  // Lines separated by "\n"; every non-empty line begins with the blank that followed the comment marker.
  std::string_view doc = {};
};

// `media_file_path` -> `mediaFilePath`: each "_" dropped, the letter after it upper-cased.
std::string camel_case(std::string_view snake_name);

// The description of one command for the bindings module.
struct CommandSignature {
  bool is_async = false;  // a task command
  std::string name;
  struct Argument {
    std::string name;       // snake_case; sent under camel_case(name)
    nlohmann::json type;    // type description
    bool optional = false;  // the type is an optional value
  };
  std::vector<Argument> arguments;
  struct ResultType {
    nlohmann::json success;               // the success type, or the plain type
    std::optional<nlohmann::json> error;  // the failure type; none for the plain command
  };
  std::optional<ResultType> result;
  std::string doc;
  std::optional<std::string> deprecation;
};

class CommandTable {
 public:
  // Plain function pointers over the entry's own data: the code that reads, runs and describes a
  // command is made once per signature, not once per command.
  struct Entry {
    CommandInfo info{};
    bool has_body = false;
    // The bound function with its type erased; `run` and `describe` know its type. Null for a
    // declared command.
    void (*body)() = nullptr;
    std::vector<std::string_view> names;  // parameter names, snake_case
    std::vector<std::string> keys;        // the names in camelCase
    void (*runner)(const Entry&, Call&) = nullptr;
    CommandSignature (*describer)(const Entry&, records::TypeCollection&) = nullptr;

    // Reads the arguments, runs the body and answers; runs where the command runs.
    void run(Call& call) const { runner(*this, call); }
    CommandSignature describe(records::TypeCollection& types) const { return describer(*this, types); }
  };

  // Binding one name twice is a programming error.
  void add(const CommandInfo& info, Entry entry);

  // Exact, case-sensitive match of the whole name; null when it is not a command.
  const Entry* find(std::string_view name) const;

  // Every command in the order it was bound.
  std::span<const Entry> entries() const { return entries_; }
  // Commands declared without a body.
  std::vector<std::string_view> without_body() const;

  // The signatures of all commands, in the order they were bound. Registers every named type that a
  // signature mentions in `types`, in the order the signatures mention them.
  std::vector<CommandSignature> export_command_bindings(records::TypeCollection& types) const;

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string_view, std::size_t> index_;  // name -> position in entries_
};

template <std::size_t N>
struct Params {
  std::array<std::string_view, N> names;
};

template <class... Names>
constexpr Params<sizeof...(Names)> params(Names... names) {
  return {{std::string_view(names)...}};
}

// Marks a type whose const references are managed state rather than sent arguments.
template <class T>
inline constexpr bool injected_state = false;

// A record whose fields are a command's arguments (see above): its table says
// `static constexpr bool command_arguments = true;`.
template <class T>
inline constexpr bool arguments_record = requires {
  requires records::Record<T>;
  requires records::Fields<T>::command_arguments;
};

namespace detail {

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

template <class P>
constexpr bool is_injected = std::is_lvalue_reference_v<P> &&
                             (!std::is_const_v<std::remove_reference_t<P>> || injected_state<std::remove_cvref_t<P>>);

template <class P>
constexpr bool is_app_handle = is_injected<P> && (std::derived_from<std::remove_cvref_t<P>, AppHandle> ||
                                                  std::is_same_v<std::remove_cvref_t<P>, records::EventSink>);

// The type a sent parameter is read and described as: a text view is read as a text.
template <class P>
using Sent =
    std::conditional_t<std::is_same_v<std::remove_cvref_t<P>, std::string_view>, std::string, std::remove_cvref_t<P>>;

// What a parameter is held as between reading and calling the body.
template <class P>
using Held = std::conditional_t<is_injected<P>, std::remove_reference_t<P>*, Sent<P>>;

std::string bytes_payload(std::string_view key, std::string_view command);
std::string state_not_registered(std::string_view parameter, std::string_view command);
std::string no_body(std::string_view command);
std::string text_with_nul(std::string_view key, std::string_view command);

// Texts that reach the file system or the database: a NUL would silently cut a path or a name.
template <class T>
bool holds_nul(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value.find('\0') != std::string::npos;
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return value && holds_nul(*value);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    for (const auto& item : value)
      if (holds_nul(item)) return true;
    return false;
  } else {
    return false;
  }
}

// Fills `out` with the parameter's value; a failure text when it cannot be had.
template <class P>
std::optional<std::string> obtain(Call& call, std::string_view command, std::string_view name, const std::string& key,
                                  std::optional<Held<P>>& out) {
  if constexpr (is_app_handle<P>) {
    using App = std::remove_cvref_t<P>;
    App* app = nullptr;
    if constexpr (std::is_same_v<App, AppHandle> || std::is_same_v<App, records::EventSink>) {
      app = call.app;
    } else {
      app = dynamic_cast<App*>(call.app);
    }
    if (app == nullptr) return state_not_registered(name, command);
    out.emplace(app);
    return std::nullopt;
  } else if constexpr (is_injected<P>) {
    using State = std::remove_cvref_t<P>;
    State* state = call.app == nullptr ? nullptr : call.app->template state<State>();
    if (state == nullptr) return state_not_registered(name, command);
    out.emplace(state);
    return std::nullopt;
  } else if constexpr (arguments_record<Sent<P>>) {
    using T = Sent<P>;
    const auto* json = std::get_if<nlohmann::json>(&call.arguments);
    T group{};
    std::optional<std::string> failed;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (failed) return;
                using M = typename std::remove_cvref_t<decltype(f)>::Member;
                const std::string field_key = camel_case(f.key);
                if (json == nullptr) return void(failed = bytes_payload(field_key, command));
                auto read = records::read_argument<M>(*json, command, field_key);
                if (!read) return void(failed = std::move(read).error());
                if (holds_nul(*read)) return void(failed = text_with_nul(field_key, command));
                group.*(f.member) = std::move(*read);
              }(),
              ...);
        },
        records::Fields<T>::list);
    if (failed) return failed;
    out.emplace(std::move(group));
    return std::nullopt;
  } else {
    using T = Sent<P>;
    const auto* json = std::get_if<nlohmann::json>(&call.arguments);
    if (json == nullptr) return bytes_payload(key, command);
    auto read = records::read_argument<T>(*json, command, key);
    if (!read) return std::move(read).error();
    if (holds_nul(*read)) return text_with_nul(key, command);
    out.emplace(std::move(*read));
    return std::nullopt;
  }
}

template <class P>
decltype(auto) pass(std::optional<Held<P>>& held) {
  if constexpr (is_injected<P>) {
    return static_cast<P>(**held);
  } else {
    return static_cast<Held<P>&&>(*held);
  }
}

template <class R>
Answer answer_of(const R& result) {
  if constexpr (is_expected<R>::value) {
    if (!result) return Answer{false, records::write_text(result.error())};
    if constexpr (std::is_void_v<typename R::value_type>) {
      return Answer{true, "null"};
    } else {
      return Answer{true, records::write_text(*result)};
    }
  } else {
    return Answer{true, records::write_text(result)};
  }
}

template <class T>
nlohmann::json describe_type(records::TypeCollection& types) {
  if constexpr (std::is_void_v<T>) {
    return records::describe<std::monostate>(types);
  } else {
    return records::describe<T>(types);
  }
}

// Body is null for a declared command: the arguments are read all the same, then it answers failure.
template <class R, class... P, std::size_t... I>
void run_entry(const CommandTable::Entry& entry, Call& call, std::index_sequence<I...>) {
  const std::string_view command = entry.info.name;
  std::tuple<std::optional<Held<P>>...> held;
  std::optional<std::string> failed;
  // Declaration order; the first parameter that fails ends the call and later ones are not looked at.
  (void)((failed = obtain<P>(call, command, entry.names[I], entry.keys[I], std::get<I>(held))).has_value() || ...);
  if (failed) {
    call.reply(Answer{false, records::write_text(*failed)});
    return;
  }
  if (entry.body == nullptr) {
    call.reply(Answer{false, records::write_text(no_body(command))});
    return;
  }
  auto body = reinterpret_cast<R (*)(P...)>(entry.body);
  call.reply(answer_of(body(pass<P>(std::get<I>(held))...)));
}
template <class R, class... P>
void run_command(const CommandTable::Entry& entry, Call& call) {
  run_entry<R, P...>(entry, call, std::index_sequence_for<P...>{});
}

template <class P>
void describe_parameter(CommandSignature& signature, std::string_view name, records::TypeCollection& types) {
  if constexpr (arguments_record<Sent<P>>) {
    std::apply(
        [&](const auto&... f) {
          (signature.arguments.push_back({std::string(f.key),
                                          describe_type<typename std::remove_cvref_t<decltype(f)>::Member>(types),
                                          is_optional_v<typename std::remove_cvref_t<decltype(f)>::Member>}),
           ...);
        },
        records::Fields<Sent<P>>::list);
  } else if constexpr (!is_injected<P>) {
    using T = Sent<P>;
    signature.arguments.push_back({std::string(name), describe_type<T>(types), is_optional_v<T>});
  } else {
    (void)signature, (void)name, (void)types;
  }
}

template <class R, class... P, std::size_t... I>
CommandSignature describe_entry(const CommandTable::Entry& entry, records::TypeCollection& types,
                                std::index_sequence<I...>) {
  CommandSignature signature;
  signature.is_async = entry.info.mode == CommandMode::Task;
  signature.name = std::string(entry.info.name);
  // Arguments first, in parameter order, so named types are registered in the order they are met.
  (describe_parameter<P>(signature, entry.names[I], types), ...);
  CommandSignature::ResultType result;
  if constexpr (is_expected<R>::value) {
    result.success = describe_type<typename R::value_type>(types);
    result.error = describe_type<typename R::error_type>(types);
  } else {
    result.success = describe_type<R>(types);
  }
  signature.result = std::move(result);
  signature.doc = std::string(entry.info.doc);
  return signature;
}
template <class R, class... P>
CommandSignature describe_command(const CommandTable::Entry& entry, records::TypeCollection& types) {
  return describe_entry<R, P...>(entry, types, std::index_sequence_for<P...>{});
}

// The entry's data; its command info is filled in by CommandTable::add.
CommandTable::Entry entry_data(const std::string_view* names, std::size_t count, void (*body)());

template <class R, class... P, std::size_t N>
CommandTable::Entry entry_for(Params<N> names, R (*body)(P...)) {
  static_assert(N == sizeof...(P), "give one parameter name per parameter of the body");
  CommandTable::Entry entry = entry_data(names.names.data(), N, reinterpret_cast<void (*)()>(body));
  entry.runner = &run_command<R, P...>;
  entry.describer = &describe_command<R, P...>;
  return entry;
}

// Declared commands: only the function type is known.
template <class Signature>
struct Declared;
template <class R, class... P>
struct Declared<R(P...)> {
  using Pointer = R (*)(P...);
};

}  // namespace detail

// Function objects rather than function templates, so that argument-dependent lookup can never pick
// std::bind for a body whose types live in namespace std.
struct Bind {
  template <std::size_t N, class R, class... P>
  void operator()(CommandTable& table, const CommandInfo& info, Params<N> names, R (*body)(P...)) const {
    table.add(info, detail::entry_for(names, body));
  }
};
inline constexpr Bind bind{};

// For an owner's function that cannot fail bound to a command whose result is wrapped:
//   bind(table, {"get_app_version", Task}, params(), as_fallible<&settings::get_app_version>);
template <auto F>
struct Fallible;
template <class R, class... P, R (*F)(P...)>
struct Fallible<F> {
  static Result<R> call(P... values) { return F(std::forward<P>(values)...); }
};
template <auto F>
inline constexpr auto as_fallible = &Fallible<F>::call;

template <class Signature>
struct Declare {
  template <std::size_t N>
  void operator()(CommandTable& table, const CommandInfo& info, Params<N> names) const {
    table.add(info, detail::entry_for(names, typename detail::Declared<Signature>::Pointer{}));
  }
};
template <class Signature>
inline constexpr Declare<Signature> declare{};

}  // namespace tamrix::ipc
