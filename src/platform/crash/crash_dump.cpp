/*
 * Turns the raw facts of a fatal signal into a JSON dump, and a dump into the event sent to the
 * service. Building a dump parses the memory map text, finds the mapping that holds each frame
 * address, converts the address to a file offset and looks that up in the symbols of the mapped
 * ELF file. ELF files are opened through a cache that lives for one dump, so frames and the module
 * list share them. The event step works from the JSON alone, apart from system details it asks of
 * the running kernel.
 */
#include "platform/crash/crash_dump.hpp"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace tamrix::crash {
namespace {

// A 64-bit value needs at most 16 hexadecimal digits, so the buffer always suffices and the error
// can be ignored.
std::string hex(std::uint64_t value) {
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  (void)error;
  return "0x" + std::string(buffer, end);
}

// Takes text with or without the 0x prefix and stops at the first character that is not a
// hexadecimal digit. Text without leading digits gives 0.
std::uint64_t from_hex(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return value;
}

std::string demangled(const char* name) {
  int status = 0;
  // The demangler allocates its result with malloc, hence the free deleter. A plain C name is not
  // a mangled one, fails here and is returned as it stands.
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

// The function symbols and build id of one ELF file, read from the file itself (mapped read-only).
class ElfFile {
 public:
  static std::unique_ptr<ElfFile> open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* data = MAP_FAILED;
    // The file must hold at least a full ELF header; this also keeps an empty file from reaching
    // mmap, which refuses length zero.
    if (::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(Elf64_Ehdr))) {
      data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (data == MAP_FAILED) return nullptr;
    // From here the object owns the mapping, so a failed read below unmaps it through the
    // destructor.
    auto file = std::unique_ptr<ElfFile>(
        new ElfFile(static_cast<const unsigned char*>(data), static_cast<std::size_t>(st.st_size)));
    if (!file->read()) return nullptr;
    return file;
  }
  ~ElfFile() { ::munmap(const_cast<unsigned char*>(data_), size_); }
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;

  const std::string& build_id() const { return build_id_; }

  // The function holding the byte at `file_offset` of the file, and the distance from its start.
  std::optional<std::pair<std::string, std::uint64_t>> function_at(std::uint64_t file_offset) const {
    // Symbols hold virtual addresses, so the offset is first converted through its loadable
    // segment. With p_offset 0x1000 and p_vaddr 0x2000, offset 0x1234 becomes 0x2234.
    std::optional<std::uint64_t> vaddr;
    for (const Elf64_Phdr& p : segments_) {
      if (p.p_type == PT_LOAD && file_offset >= p.p_offset && file_offset < p.p_offset + p.p_filesz) {
        vaddr = file_offset - p.p_offset + p.p_vaddr;
        break;
      }
    }
    if (!vaddr) return std::nullopt;
    // Finds the first symbol that starts after the address; the one before it is the last to start
    // at or below it. This relies on the sort done in read.
    auto it = std::upper_bound(symbols_.begin(), symbols_.end(), *vaddr,
                               [](std::uint64_t v, const Symbol& s) { return v < s.value; });
    if (it == symbols_.begin()) return std::nullopt;
    --it;
    // Refuses an address in the gap after a function. A symbol of size 0 counts as one byte, so it
    // matches only at its exact start.
    if (*vaddr >= it->value + std::max<std::uint64_t>(it->size, 1)) return std::nullopt;
    return std::pair{demangled(it->name), *vaddr - it->value};
  }

 private:
  // The name points into the mapped file, so a symbol must not outlive its ElfFile.
  struct Symbol {
    std::uint64_t value;
    std::uint64_t size;
    const char* name;
  };
  ElfFile(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  // Gives a pointer to count items of T inside the mapping, or null if they do not fit. Dividing
  // the remaining bytes, rather than multiplying the count, avoids overflow: with 60 bytes left
  // and 24-byte items, a count of 2 passes and 3 fails.
  template <typename T>
  const T* at(std::uint64_t offset, std::uint64_t count = 1) const {
    if (offset > size_ || count > (size_ - offset) / sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(data_ + offset);
  }

  // False only when the file is not a 64-bit ELF file. Missing or out-of-range tables still give
  // true, leaving symbols or build id empty, so the file can be listed as a module.
  bool read() {
    const auto* header = at<Elf64_Ehdr>(0);
    if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64) {
      return false;
    }
    if (const auto* p = at<Elf64_Phdr>(header->e_phoff, header->e_phnum)) segments_.assign(p, p + header->e_phnum);
    const auto* sections = at<Elf64_Shdr>(header->e_shoff, header->e_shnum);
    if (sections == nullptr) return true;
    // The full symbol table when the file keeps one, else the dynamic one.
    for (const Elf64_Word wanted : {SHT_SYMTAB, SHT_DYNSYM}) {
      for (std::size_t i = 0; i < header->e_shnum && symbols_.empty(); ++i) {
        const Elf64_Shdr& s = sections[i];
        // The link is the section index of the table's names, so it is checked before it is used
        // as an index. The entry size must match the struct that the table is read as.
        if (s.sh_type != wanted || s.sh_link >= header->e_shnum || s.sh_entsize != sizeof(Elf64_Sym)) continue;
        const Elf64_Shdr& names = sections[s.sh_link];
        const auto* table = at<Elf64_Sym>(s.sh_offset, s.sh_size / sizeof(Elf64_Sym));
        const auto* text = at<char>(names.sh_offset, names.sh_size);
        // A closing NUL means that any name starting inside the string table also ends inside it,
        // so names can be used as C strings without copying.
        if (table == nullptr || text == nullptr || names.sh_size == 0 || text[names.sh_size - 1] != '\0') continue;
        for (std::size_t k = 0; k < s.sh_size / sizeof(Elf64_Sym); ++k) {
          const Elf64_Sym& sym = table[k];
          // A value of 0 marks functions that this file imports rather than defines.
          if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_name >= names.sh_size) continue;
          symbols_.push_back({sym.st_value, sym.st_size, text + sym.st_name});
        }
      }
      if (!symbols_.empty()) break;
    }
    std::sort(symbols_.begin(), symbols_.end(), [](const Symbol& a, const Symbol& b) { return a.value < b.value; });
    for (std::size_t i = 0; i < header->e_shnum && build_id_.empty(); ++i) {
      if (sections[i].sh_type == SHT_NOTE) read_build_id(sections[i].sh_offset, sections[i].sh_size);
    }
    return true;
  }

  // Walks the notes of one section until it finds the build id, which it appends as two lower-case
  // digits per byte; 20 bytes give 40 digits. Each record is a header, a name and a descriptor.
  void read_build_id(std::uint64_t offset, std::uint64_t size) {
    for (std::uint64_t at_note = offset; at_note + sizeof(Elf64_Nhdr) <= offset + size;) {
      const auto* note = at<Elf64_Nhdr>(at_note);
      if (note == nullptr) return;
      const std::uint64_t name_at = at_note + sizeof(Elf64_Nhdr);
      // The name is padded to a multiple of 4, so a name of 5 bytes takes up 8 before the
      // descriptor begins.
      const std::uint64_t desc_at = name_at + ((note->n_namesz + 3) & ~3U);
      const auto* desc = at<unsigned char>(desc_at, note->n_descsz);
      if (desc == nullptr) return;
      if (note->n_type == NT_GNU_BUILD_ID) {
        static constexpr char digits[] = "0123456789abcdef";
        for (std::uint32_t i = 0; i < note->n_descsz; ++i) {
          build_id_ += digits[desc[i] >> 4];
          build_id_ += digits[desc[i] & 15];
        }
        return;
      }
      // The descriptor is padded likewise. The header alone moves the position forward, so the
      // walk ends even when both sizes are 0.
      at_note = desc_at + ((note->n_descsz + 3) & ~3U);
    }
  }

  const unsigned char* data_;
  std::size_t size_;
  std::vector<Elf64_Phdr> segments_;
  std::vector<Symbol> symbols_;
  std::string build_id_;
};

// Opens each path once per dump. Failures are remembered as null, so an unreadable file is not
// tried again for every frame. Returned pointers belong to the cache and die with it.
class Modules {
 public:
  const ElfFile* file(const std::string& path) {
    auto [it, added] = files_.try_emplace(path);
    if (added) it->second = ElfFile::open(path);
    return it->second.get();
  }

 private:
  std::map<std::string, std::unique_ptr<ElfFile>> files_;
};

bool is_file_backed(const Mapping& m) { return !m.path.empty() && m.path.front() == '/'; }

}  // namespace

// Reads a line such as "1000-3000 r-xp 00002000 08:01 42 /lib/a.so" as start 0x1000, end 0x3000,
// offset 0x2000 and the path. Lines without an address range are skipped.
std::vector<Mapping> parse_maps(std::string_view text) {
  std::vector<Mapping> maps;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    // start-end perms offset dev inode path
    Mapping m;
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    // The permissions can hold a dash too, so the dash counts only when it comes before the first
    // space.
    if (dash == std::string_view::npos || space == std::string_view::npos || dash > space) continue;
    m.start = from_hex(line.substr(0, dash));
    m.end = from_hex(line.substr(dash + 1, space - dash - 1));
    std::string_view rest = line.substr(space + 1);
    // Permissions, offset, device and inode; only the offset is kept.
    std::string_view fields[4];
    for (auto& field : fields) {
      const auto gap = rest.find(' ');
      field = rest.substr(0, gap);
      rest = gap == std::string_view::npos ? std::string_view() : rest.substr(gap + 1);
    }
    m.offset = from_hex(fields[1]);
    // Skips the padding before the path. The rest of the line is taken whole, so a path with
    // spaces survives.
    const auto path_at = rest.find_first_not_of(' ');
    if (path_at != std::string_view::npos) m.path = std::string(rest.substr(path_at));
    if (m.end > m.start) maps.push_back(std::move(m));
  }
  return maps;
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "SIG" + std::to_string(signal);
  }
}

nlohmann::json build_dump(const CrashFacts& facts, const DumpContext& context) {
  const std::vector<Mapping> maps = parse_maps(facts.maps);
  Modules files;
  nlohmann::json frames = nlohmann::json::array();
  for (std::size_t i = 0; i < facts.frames.size(); ++i) {
    const std::uint64_t address = facts.frames[i];
    nlohmann::json frame = {{"address", hex(address)},
                            {"module", ""},
                            {"module_offset", "0x0"},
                            {"function", ""},
                            {"function_offset", "0x0"}};
    // The end of a mapping is exclusive, so an address equal to it belongs to the next one, if
    // that starts there.
    const auto m =
        std::find_if(maps.begin(), maps.end(), [&](const Mapping& x) { return address >= x.start && address < x.end; });
    if (m != maps.end() && is_file_backed(*m)) {
      // With a mapping at 0x1000 whose file offset is 0x2000, address 0x1234 becomes 0x2234. This
      // is an offset in the file, which is what function_at expects.
      const std::uint64_t file_offset = address - m->start + m->offset;
      frame["module"] = m->path;
      frame["module_offset"] = hex(file_offset);
      // A return address points after its call, which may already be the next function.
      const std::uint64_t probe = i == 0 || file_offset == 0 ? file_offset : file_offset - 1;
      if (const ElfFile* elf = files.file(m->path)) {
        if (auto fn = elf->function_at(probe)) {
          frame["function"] = fn->first;
          // Adds back the byte taken off for the lookup. For a function at 0x100 of size 0x20 and
          // a return address of 0x120, the probe 0x11f finds the function at distance 0x1f, and
          // 0x20 is reported.
          frame["function_offset"] = hex(fn->second + (file_offset - probe));
        }
      }
    }
    frames.push_back(std::move(frame));
  }
  // Each file once, from its lowest to its highest mapped address.
  std::vector<std::pair<std::string, std::pair<std::uint64_t, std::uint64_t>>> spans;
  for (const Mapping& m : maps) {
    if (!is_file_backed(m)) continue;
    // A file usually has several mappings, one per segment. The linear search keeps the modules in
    // the order of their first mapping.
    auto it = std::find_if(spans.begin(), spans.end(), [&](const auto& s) { return s.first == m.path; });
    if (it == spans.end()) {
      spans.push_back({m.path, {m.start, m.end}});
    } else {
      it->second.first = std::min(it->second.first, m.start);
      it->second.second = std::max(it->second.second, m.end);
    }
  }
  nlohmann::json modules = nlohmann::json::array();
  for (const auto& [path, span] : spans) {
    const ElfFile* elf = files.file(path);
    if (elf == nullptr) continue;  // a mapped data file, not a module
    modules.push_back(
        {{"path", path}, {"base", hex(span.first)}, {"end", hex(span.second)}, {"build_id", elf->build_id()}});
  }
  return {{"format", "tamrix-crash-dump"},
          {"version", 1},
          {"event_id", context.event_id},
          {"timestamp", context.timestamp},
          {"release", context.release},
          {"environment", context.environment},
          {"signal",
           {{"number", facts.signal},
            {"name", signal_name(facts.signal)},
            {"code", facts.code},
            {"address", hex(facts.fault_address)}}},
          {"fatal_message", facts.fatal_message},
          {"process", {{"pid", facts.pid}}},
          {"thread", {{"id", facts.thread_id}, {"name", facts.thread_name}}},
          {"frames", std::move(frames)},
          {"modules", std::move(modules)},
          {"breadcrumbs", context.breadcrumbs},
          {"session", context.session}};
}

// Fields read with at must be present, or the JSON library throws; those read with value fall back
// to a default. An empty module, function or build id is left out of the event rather than sent as
// empty text.
nlohmann::json event_from_dump(const nlohmann::json& dump) {
  const nlohmann::json& signal = dump.at("signal");
  const std::string name = signal.value("name", "");
  const std::string fatal = dump.value("fatal_message", "");
  nlohmann::json frames = nlohmann::json::array();
  const nlohmann::json& innermost_first = dump.at("frames");
  // The dump stores the innermost frame first, so it is walked backwards.
  for (auto it = innermost_first.rbegin(); it != innermost_first.rend(); ++it) {
    nlohmann::json frame = {{"instruction_addr", it->value("address", "0x0")}};
    if (const std::string module = it->value("module", ""); !module.empty()) frame["package"] = module;
    if (const std::string function = it->value("function", ""); !function.empty()) frame["function"] = function;
    frames.push_back(std::move(frame));
  }
  nlohmann::json images = nlohmann::json::array();
  for (const nlohmann::json& m : dump.at("modules")) {
    const std::uint64_t base = from_hex(m.value("base", "0x0"));
    const std::uint64_t end = from_hex(m.value("end", "0x0"));
    // The size goes out as a number while the address stays text: base 0x1000 and end 0x5000 give
    // 16384.
    nlohmann::json image = {
        {"type", "elf"}, {"code_file", m.value("path", "")}, {"image_addr", hex(base)}, {"image_size", end - base}};
    if (const std::string id = m.value("build_id", ""); !id.empty()) image["code_id"] = id;
    images.push_back(std::move(image));
  }
  nlohmann::json os = {{"name", "Linux"}};
  nlohmann::json device = nlohmann::json::object();
  // Describes the system on which this conversion runs, as the dump itself holds no such details.
  // If the call fails, the event goes without version and architecture.
  if (utsname u{}; ::uname(&u) == 0) {
    os["version"] = u.release;
    os["kernel_version"] = std::string(u.sysname) + " " + u.release + " " + u.version;
    device["arch"] = u.machine;
  }
  const nlohmann::json& thread = dump.at("thread");
  return {
      {"event_id", dump.at("event_id")},
      {"timestamp", dump.at("timestamp")},
      {"platform", "native"},
      {"level", "fatal"},
      {"release", dump.at("release")},
      {"environment", dump.at("environment")},
      {"exception",
       {{"values",
         {{{"type", name},
           {"value", fatal.empty() ? "Fatal signal " + name + " at " + signal.value("address", "0x0") : fatal},
           {"thread_id", thread.at("id")},
           {"mechanism",
            {{"type", "signalhandler"},
             {"handled", false},
             {"meta", {{"signal", {{"number", signal.at("number")}, {"code", signal.at("code")}, {"name", name}}}}}}},
           {"stacktrace", {{"frames", std::move(frames)}}}}}}}},
      {"threads",
       {{"values", {{{"id", thread.at("id")}, {"name", thread.at("name")}, {"crashed", true}, {"current", true}}}}}},
      {"debug_meta", {{"images", std::move(images)}}},
      {"breadcrumbs", {{"values", dump.at("breadcrumbs")}}},
      {"contexts", {{"os", std::move(os)}, {"device", std::move(device)}}}};
}

}  // namespace tamrix::crash
