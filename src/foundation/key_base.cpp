/*
 * Reads a packed key base and keeps one as the current base for the whole process. ParseKeyBase
 * checks the header, cuts out the data block and sends it to the unpacker its method names,
 * without touching the current base. LoadLanguageKeyBase replaces that base after parsing has
 * succeeded, and the count and text getters read from it.
 */
#include "foundation/key_base.h"

#include "foundation/binary_file.h"
#include "foundation/codecs.h"
#include "foundation/key_base_text.h"

namespace cvc::foundation {

namespace {

// Created on first use with a count of 0 and an empty text, and shared by loading, reading and
// resetting.
KeyBase& Current() {
    static KeyBase keyBase;
    return keyBase;
}

Error BadKeyBase(std::string detail) { return Error{"ERR203", std::move(detail)}; }

}  // namespace

Result<KeyBase> ParseKeyBase(std::string_view bytes) {
    SpanReader reader(bytes);
    const std::string magic = reader.Bytes(kKeyBaseMagic.size());
    const std::uint8_t version = reader.U8();
    const std::int32_t keyCount = reader.I32();
    const std::int32_t packedSize = reader.I32();
    const std::int32_t unpackedSize = reader.I32();
    const std::uint8_t method = reader.U8();
    // The fields are read in file order first and judged together here, before any of them is
    // used.
    if (!reader.ok() || magic != kKeyBaseMagic || version != kKeyBaseVersion) {
        return BadKeyBase("not a key base");
    }
    // A negative count could match a language file's equally broken count.
    if (keyCount < 0) return BadKeyBase("negative key count");

    // A stored block is measured by its unpacked size; the packed size is then ignored.
    const std::int32_t storedSize = method == 0 ? unpackedSize : packedSize;
    if (method > 6) return BadKeyBase("unknown packing method");
    // The negative test must come first, since the cast would turn -1 into a huge size.
    if (storedSize < 0 || static_cast<std::size_t>(storedSize) > reader.Remaining()) {
        return BadKeyBase("data block passes the end of the file");
    }
    std::string block = reader.Bytes(static_cast<std::size_t>(storedSize));

    KeyBase keyBase;
    keyBase.keyCount = keyCount;
    switch (method) {
        case 0:
            keyBase.text = std::move(block);
            break;
        case 1: {
            if (block.size() > kMaxKeyBasePackedLength) return BadKeyBase("packed block too long");
            Status unpacked = UnpackText(block);
            if (!unpacked) return unpacked.error();
            keyBase.text = std::move(block);
            break;
        }
        case 2: {
            auto unpacked = UnpackRuns(block);
            if (!unpacked) return unpacked.error();
            keyBase.text = std::move(unpacked.value());
            break;
        }
        default: {
            // Methods 3 to 6 become codec methods 1 to 4, so 4 selects LZSS. Higher values were
            // refused above because DecompressBlock answers them with an empty block, not an
            // error.
            auto decoded = DecompressBlock(block, static_cast<std::uint8_t>(method - 2));
            if (!decoded) return decoded.error();
            keyBase.text = std::move(decoded.value());
            break;
        }
    }
    return keyBase;
}

Status LoadLanguageKeyBase(const std::filesystem::path& path) {
    auto file = BinaryFile::Open(path, BinaryFile::Mode::Read);
    if (!file) return Error{"ERR201", path.string()};
    auto bytes = file->ReadRange(0, file->Size());
    if (!bytes) return BadKeyBase("cannot read " + path.string());
    auto keyBase = ParseKeyBase(bytes.value());
    if (!keyBase) return keyBase.error();
    Current() = std::move(keyBase.value());
    return Status::Ok();
}

std::int32_t KeyBaseCount() { return Current().keyCount; }

// The reference leads into the current base, so a later load or reset changes the text seen
// through it.
const std::string& KeyBaseText() { return Current().text; }

void ResetKeyBase() { Current() = KeyBase{}; }

}  // namespace cvc::foundation
