/*
 * Turns the addresses of a captured stack into named frames and trims a parameter list from a
 * demangled name. Symbolize asks the dynamic linker which loaded file holds an address, converts
 * it to that file's own address space, and looks it up in a SymbolTable. A table reads its file
 * once, on construction, and is then kept by path for the life of the process, so later stacks
 * through the same module cost only a search.
 */
#include "tools/tessel-host/check_symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace tessel::host::cli::check {

namespace {

// Addresses are the file's own st_value, before the load address is added; a size of 0 means the
// file gives no extent.
struct Symbol {
  uint64_t start = 0;
  uint64_t size = 0;
  std::string name;
};

// The function symbols of one file, sorted by address.
class SymbolTable {
 public:
  explicit SymbolTable(const std::string& path) { load(path); }

  // The last symbol starting at or before the address is the candidate. With one at 0x100 of size
  // 0x20, 0x11f matches and 0x120 gives null; a symbol of size 0 matches up to the next start. The
  // pointer stays valid because the vector no longer changes after construction.
  const Symbol* Find(uint64_t address) const {
    auto it = std::upper_bound(symbols_.begin(), symbols_.end(), address,
                               [](uint64_t a, const Symbol& s) { return a < s.start; });
    if (it == symbols_.begin()) return nullptr;
    --it;
    if (it->size != 0 && address >= it->start + it->size) return nullptr;
    return &*it;
  }

 private:
  void load(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // The lower bound lets parse copy the file header without a further check.
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr)) || st.st_size > (off_t{1} << 32)) {
      ::close(fd);
      return;
    }
    size_t size = static_cast<size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return;
    parse(static_cast<const uint8_t*>(map), size);
    ::munmap(map, size);
    std::sort(symbols_.begin(), symbols_.end(), [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  }

  // Reads the symbol table (or, without one, the dynamic symbols).
  void parse(const uint8_t* data, size_t size) {
    Elf64_Ehdr eh;
    // Headers and symbols are copied out, since offsets in the file need not be aligned for their
    // types.
    std::memcpy(&eh, data, sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return;
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0) return;
    // Dividing the space left avoids an overflowing product: with 128 bytes after e_shoff, two
    // 64-byte headers fit and a count of 3 is refused.
    if (eh.e_shoff > size || (size - eh.e_shoff) / sizeof(Elf64_Shdr) < eh.e_shnum) return;
    auto section = [&](size_t i) {
      Elf64_Shdr sh;
      std::memcpy(&sh, data + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
      return sh;
    };
    for (uint32_t want : {SHT_SYMTAB, SHT_DYNSYM}) {
      for (size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh = section(i);
        if (sh.sh_type != want || sh.sh_entsize != sizeof(Elf64_Sym) || sh.sh_link >= eh.e_shnum) continue;
        if (sh.sh_offset > size || sh.sh_size > size - sh.sh_offset) continue;
        Elf64_Shdr strs = section(sh.sh_link);
        if (strs.sh_offset > size || strs.sh_size > size - strs.sh_offset) continue;
        const char* names = reinterpret_cast<const char*>(data + strs.sh_offset);
        size_t count = sh.sh_size / sizeof(Elf64_Sym);
        for (size_t k = 0; k < count; ++k) {
          Elf64_Sym sym;
          std::memcpy(&sym, data + sh.sh_offset + k * sizeof(Elf64_Sym), sizeof sym);
          int type = ELF64_ST_TYPE(sym.st_info);
          if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_shndx == SHN_UNDEF || sym.st_value == 0) continue;
          if (sym.st_name >= strs.sh_size) continue;
          const char* n = names + sym.st_name;
          size_t len = strnlen(n, strs.sh_size - sym.st_name);
          // A length equal to the space left means no terminator was found inside the string
          // table.
          if (len == 0 || len == strs.sh_size - sym.st_name) continue;
          symbols_.push_back({sym.st_value, sym.st_size, std::string(n, len)});
        }
        // The dynamic symbols are reached only when no full table gave a function.
        if (!symbols_.empty()) return;
      }
    }
  }

  std::vector<Symbol> symbols_;
};

// A name the demangler rejects comes back unchanged.
std::string demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && out ? std::string(out.get()) : name;
}

}  // namespace

std::vector<Frame> Symbolize(std::span<void* const> pcs, const void* skipModule) {
  static std::map<std::string, std::unique_ptr<SymbolTable>> tables;
  Dl_info skip{};
  const void* skipBase = nullptr;
  if (skipModule != nullptr && ::dladdr(skipModule, &skip) != 0) skipBase = skip.dli_fbase;
  std::vector<Frame> out;
  for (size_t i = 0; i < pcs.size(); ++i) {
    // A return address points past its call: look up the call itself.
    auto pc = reinterpret_cast<uintptr_t>(pcs[i]);
    // A call can be the last instruction of its function: returning to 0x120, where the next
    // function starts, it is looked up at 0x11f, inside the caller. The innermost address is used
    // as it is.
    uintptr_t at = i == 0 ? pc : pc - 1;
    Dl_info info{};
    link_map* lm = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(at), &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) == 0 ||
        lm == nullptr) {
      // With no module to subtract, the frame carries the absolute address.
      out.push_back({"?", "?", at});
      continue;
    }
    if (skipBase != nullptr && info.dli_fbase == skipBase) continue;
    bool mainProgram = lm->l_name == nullptr || lm->l_name[0] == '\0';
    if (mainProgram) break;
    std::string path = lm->l_name;
    auto& table = tables[path];
    // A file that could not be read leaves an empty table here, so it is not opened again.
    if (!table) table = std::make_unique<SymbolTable>(path);
    // l_addr is the difference between memory and file addresses, which makes the offset
    // comparable with st_value.
    uint64_t offset = at - lm->l_addr;
    const Symbol* s = table->Find(offset);
    std::string symbol = s != nullptr                ? demangle(s->name)
                         : info.dli_sname != nullptr ? demangle(info.dli_sname)
                                                     : std::string(1, '?');
    out.push_back({std::move(symbol), std::move(path), offset});
  }
  return out;
}

std::string ShortName(std::string_view symbol) {
  // The parameter list is the last top-level parenthesis group.
  int depth = 0;
  size_t open = std::string_view::npos;
  // Scanning from the right skips a trailing "const" and nested groups: "f(int (*)(char)) const"
  // reaches depth 0 at the parenthesis after "f".
  for (size_t i = symbol.size(); i-- > 0;) {
    char c = symbol[i];
    if (c == ')') {
      ++depth;
    } else if (c == '(') {
      if (--depth == 0) {
        open = i;
        break;
      }
    }
  }
  if (open == std::string_view::npos || open == 0) return std::string(symbol);
  // "(anonymous namespace)" is not a parameter list.
  if (symbol.substr(open).starts_with("(anonymous namespace)")) return std::string(symbol);
  return std::string(symbol.substr(0, open));
}

}  // namespace tessel::host::cli::check
