// The Kestrova executable must export every entry point of its native core,
// since App finds them by name in the process image. Reads the executable's
// dynamic symbol table directly.

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native_core/call_table.h"

namespace {

// A file that is unreadable, too short, not ELF or not 64-bit gives an empty set, so the caller
// must check for empty before it trusts a missing name.
std::set<std::string> dynamic_symbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
    auto section = [&](size_t i) {
        Elf64_Shdr sh;
        // The header is copied out because an offset into a byte buffer need not be aligned for
        // Elf64_Shdr.
        std::memcpy(&sh, bytes.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        auto sh = section(i);
        if (sh.sh_type != SHT_DYNSYM) continue;
        // For a SHT_DYNSYM section, sh_link is the index of the string table that holds its names.
        auto strtab = section(sh.sh_link);
        for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, bytes.data() + sh.sh_offset + off, sizeof sym);
            // An undefined symbol is one the executable imports, so counting it would let a name
            // pass that is used but not exported.
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strtab.sh_size) continue;
            names.insert(std::string(bytes.data() + strtab.sh_offset + sym.st_name));
        }
    }
    return names;
}

TEST(KestrovaExecutable, ExportsEveryEntryPointOfTheNativeCore) {
    auto names = dynamic_symbols(KESTROVA_EXECUTABLE);
    ASSERT_FALSE(names.empty()) << "no dynamic symbols read from " << KESTROVA_EXECUTABLE;
    size_t calls = 0;
    for (const auto& call : native_core::core_calls()) {
        EXPECT_TRUE(names.count("wire_" + std::string(call.name))) << call.name;
        ++calls;
    }
    // The exact count keeps an emptied or shortened table from passing the loop above; adding or
    // removing a call means changing it.
    EXPECT_EQ(calls, 296u);
    // These names are looked up as they stand, without the "wire_" prefix.
    for (const char* aux : {"register_post_message", "new_uint_8_list_0", "new_int_32_list_0", "new_StringList_0", "free_WireSyncReturn", "session_get_rgba"}) {
        EXPECT_TRUE(names.count(aux)) << aux;
    }
}

}  // namespace
