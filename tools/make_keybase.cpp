// Writes the key base "common.lkb" from the built-in key list: its key count
// is the number of texts a language file made for this program must hold.
#include <cstdio>
#include <fstream>
#include <string>

#include "compilers/compress_block.h"
#include "foundation/builtin_texts.h"
#include "foundation/key_base.h"

namespace {

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_keybase <output common.lkb>\n");
        return 2;
    }
    using namespace cvc;
    std::string keys;
    for (std::size_t i = 0; i < foundation::kBuiltinTextCount; ++i) {
        keys += foundation::kBuiltinTexts[i].key;
        keys += "\r\n";
    }
    const compilers::CompressedBlock packed = compilers::CompressBlock(keys);
    // The key base numbers the codecs 3 to 6, after its own two text packings.
    const std::uint8_t method = packed.method == 0 ? 0 : static_cast<std::uint8_t>(packed.method + 2);

    std::string file(foundation::kKeyBaseMagic);
    file += static_cast<char>(foundation::kKeyBaseVersion);
    PutU32(file, static_cast<std::uint32_t>(foundation::kBuiltinTextCount));
    PutU32(file, static_cast<std::uint32_t>(method == 0 ? 0 : packed.data.size()));
    PutU32(file, static_cast<std::uint32_t>(keys.size()));
    file += static_cast<char>(method);
    file += packed.data;

    {
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        if (!out) {
            std::fprintf(stderr, "make_keybase: cannot write %s\n", argv[1]);
            return 1;
        }
    }
    if (!foundation::LoadLanguageKeyBase(argv[1]) || foundation::KeyBaseText() != keys ||
        foundation::KeyBaseCount() != static_cast<std::int32_t>(foundation::kBuiltinTextCount)) {
        std::fprintf(stderr, "make_keybase: %s does not read back\n", argv[1]);
        return 1;
    }
    return 0;
}
