// What the container helper builds: the library's dynamic symbols and its package.

#include "vek/plugin/SampleLibrary.hpp"

#include "vek/zip/VekZip.hpp"

#include "support/InstalledContainer.hpp"
#include "support/TempFolder.hpp"

#include <cpprest/json.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const sample_targets[] = {"orv-sample-container", "orv-sample-container-other"};

const std::set<std::string> the_eight_exports = {
    "create_plugin",     "destroy_plugin",           "plugin_id",
    "plugin_name",       "plugin_version",           "plugin_handle_http_request",
    "plugin_free_http_response", "plugin_set_log_function"};

std::vector<char> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class T>
T at(const std::vector<char>& file, std::size_t offset)
{
    if (offset + sizeof(T) > file.size()) {
        throw std::runtime_error("ELF structure past the end of the file");
    }
    T value;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

struct DynamicSymbols {
    // Defined and not local: what the loader would bind other objects' references to.
    std::set<std::string> defined;
    // What the library takes from other objects.
    std::set<std::string> undefined;
};

DynamicSymbols dynamic_symbols(const std::string& path)
{
    const std::vector<char> file = read_all(path);
    const auto header = at<Elf64_Ehdr>(file, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        throw std::runtime_error(path + " is no 64-bit ELF file");
    }
    DynamicSymbols names;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const auto section = at<Elf64_Shdr>(file, header.e_shoff + i * header.e_shentsize);
        if (section.sh_type != SHT_DYNSYM) {
            continue;
        }
        const auto strings = at<Elf64_Shdr>(file, header.e_shoff + section.sh_link * header.e_shentsize);
        for (std::size_t s = 0; s < section.sh_size / sizeof(Elf64_Sym); ++s) {
            const auto symbol = at<Elf64_Sym>(file, section.sh_offset + s * sizeof(Elf64_Sym));
            // Global, weak and GNU unique symbols all bind across objects.
            if (ELF64_ST_BIND(symbol.st_info) == STB_LOCAL) {
                continue;
            }
            if (strings.sh_offset + symbol.st_name >= file.size()) {
                throw std::runtime_error("symbol name past the end of the file");
            }
            const std::string name(file.data() + strings.sh_offset + symbol.st_name);
            (symbol.st_shndx == SHN_UNDEF ? names.undefined : names.defined).insert(name);
        }
    }
    return names;
}

TEST(ContainerFile, DefinesExactlyTheEightExports)
{
    for (const char* target : sample_targets) {
        EXPECT_EQ(dynamic_symbols(orv::test::sample_container(target)).defined, the_eight_exports) << target;
    }
}

// pcsc-lite is one per process, so the locks over its calls are the process's one copy, taken
// from the shared lock library, never a copy of the container's own.
TEST(ContainerFile, TakesThePcscLocksFromTheProcess)
{
    const DynamicSymbols symbols = dynamic_symbols(orv::test::sample_container("orv-sample-container"));
    for (const char* lock : {"_ZN9readerapi4pcsc18ClientLibraryLocks12contextListsEv",
                             "_ZN9readerapi4pcsc18ClientLibraryLocks12readerStatesEv"}) {
        EXPECT_EQ(symbols.undefined.count(lock), 1u) << lock;
    }
}

// The package unpacks with the deployment's own unzipper into the library and a manifest that
// names it with its hash.
TEST(ContainerFile, PackageHoldsTheLibraryAndItsManifest)
{
    for (const char* target : sample_targets) {
        SCOPED_TRACE(target);
        orv::test::TempFolder folder;
        orv::vek::zip::VekZip package(orv::test::sample_package(target));
        const auto written = package.extractFiles(folder.path().string());
        EXPECT_EQ(written.size(), 2u);
        const auto bytes = read_all((folder / "manifest.json").string());
        const auto manifest = web::json::value::parse(std::string(bytes.begin(), bytes.end()));
        const std::string file = std::string(target) + ".so";
        EXPECT_EQ(manifest.at("container").as_string(), file);
        const std::string hash = manifest.at("hash").as_string();
        EXPECT_EQ(hash, orv::test::file_sha256(folder / file));
        EXPECT_EQ(hash, orv::test::file_sha256(orv::test::sample_container(target)));
    }
}

}  // namespace
