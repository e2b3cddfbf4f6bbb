/*
 * Walks a PE image's headers and resource tree by absolute stream offsets to reach the fixed
 * file-information block of its version resource, and returns its four version numbers.
 * PeReader::Read runs the steps in a fixed order. The PE header locates the optional header, whose
 * data directory gives the resource root's RVA. The section table, loaded next, is what
 * RvaToOffset uses to turn every RVA into a file offset. Any failed check or short read throws
 * NotAVersionedImage, which ReadPeFileVersion turns into nullopt, so callers get either a version
 * or nothing.
 */
#include "common/pe_version.h"

#include <array>
#include <fstream>
#include <string_view>
#include <vector>

namespace zant {

namespace {

// Index of the resource table in the optional header's data-directory array, whose entries are 8
// bytes each (RVA, size).
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
// Bounds that no sane image exceeds; they keep a hostile file from making us loop long.
constexpr std::uint16_t kMaxSections = 96;
constexpr std::uint32_t kMaxDirectoryEntries = 4096;

// Thrown inside the parser when the image is not what it should be; never escapes.
struct NotAVersionedImage {};

// One section-table entry as read by LoadSections; rawSize, not virtualSize, bounds the RVAs that
// RvaToOffset maps into it.
struct Section {
  std::uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

class PeReader {
 public:
  explicit PeReader(std::istream& in) : in_(in) {}

  // Each step depends on the one before it: RvaToOffset throws while the section list is empty, so
  // LoadSections must run first. Only the first name and first language entries are followed, so
  // the first version resource listed is the one read.
  FileVersion Read() {
    const std::uint32_t peHeader = LocatePeHeader();
    const std::uint32_t resourceRva = ResourceDirectoryRva(peHeader);
    LoadSections(peHeader);
    const std::uint32_t root = RvaToOffset(resourceRva);
    // type RT_VERSION -> first name -> first language -> data entry
    const std::uint32_t versionDir = SubdirectoryOf(root, FindEntryById(root, kRtVersion));
    const std::uint32_t nameDir = SubdirectoryOf(root, FirstEntry(versionDir));
    const std::uint32_t dataEntry = DataEntryOf(root, FirstEntry(nameDir));
    // The data entry holds the version block's RVA at +0 and its byte size at +4.
    return ParseVersionInfo(RvaToOffset(U32(dataEntry)), U32(dataEntry + 4));
  }

 private:
  // ---- raw access ----
  void ReadAt(std::uint64_t offset, void* dst, std::size_t size) {
    // Resets the fail and eof bits a previous read may have left; a set failbit would make seekg
    // and every later read fail.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(static_cast<char*>(dst), static_cast<std::streamsize>(size));
    // A read that ends early, such as one at an offset past the end of the file, counts as a
    // malformed image.
    if (!in_ || in_.gcount() != static_cast<std::streamsize>(size)) throw NotAVersionedImage{};
  }
  std::uint16_t U16(std::uint64_t offset) {
    std::array<std::uint8_t, 2> b;
    ReadAt(offset, b.data(), b.size());
    // PE fields are little-endian: bytes 34 12 give 0x1234.
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  std::uint32_t U32(std::uint64_t offset) {
    std::array<std::uint8_t, 4> b;
    ReadAt(offset, b.data(), b.size());
    // The top byte is widened to 32 bits before the 24-bit shift, so a byte of 0x80 or more is not
    // shifted into int's sign bit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  static void Require(bool condition) {
    if (!condition) throw NotAVersionedImage{};
  }

  // ---- headers ----
  std::uint32_t LocatePeHeader() {
    Require(U16(0) == 0x5A4D);  // "MZ"
    // The 32-bit word at 0x3C gives the PE header's file offset.
    const std::uint32_t peHeader = U32(0x3C);
    Require(U32(peHeader) == 0x00004550);  // "PE\0\0"
    return peHeader;
  }

  std::uint32_t ResourceDirectoryRva(std::uint32_t peHeader) {
    // The optional header follows the 4-byte signature and the 20-byte file header, hence +24; its
    // size is the 16-bit field at +20.
    const std::uint64_t optional = peHeader + 24ull;
    const std::uint16_t optionalSize = U16(peHeader + 20ull);
    const std::uint16_t magic = U16(optional);
    Require(magic == kPe32Magic || magic == kPe32PlusMagic);
    // The resource entry follows the 4-byte count and two 8-byte entries: 92+4+16 = 112 for PE32,
    // 108+4+16 = 128 for PE32+.
    const std::uint32_t countOffset = magic == kPe32Magic ? 92 : 108;
    const std::uint32_t directoryOffset = countOffset + 4 + kResourceDirectoryIndex * 8;
    // Both the declared directory count and the optional header's declared size must reach the
    // resource entry; otherwise the RVA would be read from other data.
    Require(U32(optional + countOffset) > kResourceDirectoryIndex && directoryOffset + 8 <= optionalSize);
    const std::uint32_t rva = U32(optional + directoryOffset);
    // An RVA of 0 means the image has no resources.
    Require(rva != 0);
    return rva;
  }

  void LoadSections(std::uint32_t peHeader) {
    const std::uint16_t count = U16(peHeader + 6ull);
    Require(count <= kMaxSections);
    // The section table starts right after the optional header at its declared size. Its entries
    // are 40 bytes, with VirtualSize at +8, VirtualAddress at +12, SizeOfRawData at +16 and
    // PointerToRawData at +20.
    const std::uint64_t table = peHeader + 24ull + U16(peHeader + 20ull);
    for (std::uint16_t i = 0; i < count; ++i) {
      const std::uint64_t s = table + i * 40ull;
      sections_.push_back({U32(s + 12), U32(s + 8), U32(s + 16), U32(s + 20)});
    }
  }

  std::uint32_t RvaToOffset(std::uint32_t rva) const {
    for (const Section& s : sections_) {
      // The first section covering the RVA wins. Example: for a section at RVA 0x2000 with raw
      // data at 0x600, RVA 0x2010 maps to offset 0x610.
      const std::uint64_t delta = static_cast<std::uint64_t>(rva) - s.virtualAddress;
      if (rva >= s.virtualAddress && delta < s.rawSize) return static_cast<std::uint32_t>(s.rawOffset + delta);
    }
    // An RVA outside every section's raw bytes, including one in the tail beyond rawSize, has no
    // data in the file.
    throw NotAVersionedImage{};
  }

  // ---- resource tree (offsets of entries are relative to the resource root) ----
  std::uint32_t EntryCount(std::uint32_t directory) {
    // A directory header is 16 bytes. Its 16-bit counts of named and id entries, at +12 and +14,
    // add up to the 8-byte entries that follow it. An empty directory is rejected because every
    // caller needs an entry.
    const std::uint32_t count = static_cast<std::uint32_t>(U16(directory + 12ull)) + U16(directory + 14ull);
    Require(count > 0 && count <= kMaxDirectoryEntries);
    return count;
  }
  // Scans every entry, named ones included, for an exact id match and returns that entry's offset.
  std::uint32_t FindEntryById(std::uint32_t directory, std::uint32_t id) {
    const std::uint32_t count = EntryCount(directory);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t entry = directory + 16 + i * 8;
      if (U32(entry) == id) return entry;
    }
    throw NotAVersionedImage{};
  }
  std::uint32_t FirstEntry(std::uint32_t directory) {
    // Called only for its checks: the directory must have at least one entry.
    EntryCount(directory);
    return directory + 16;
  }
  // An entry's second word is an offset from the resource root. Its top bit is set when it points
  // to a subdirectory and clear when it points to a data entry; each helper rejects the other
  // kind.
  std::uint32_t SubdirectoryOf(std::uint32_t root, std::uint32_t entry) {
    const std::uint32_t target = U32(entry + 4ull);
    Require((target & kSubdirectoryFlag) != 0);
    return root + (target & ~kSubdirectoryFlag);
  }
  std::uint32_t DataEntryOf(std::uint32_t root, std::uint32_t entry) {
    const std::uint32_t target = U32(entry + 4ull);
    Require((target & kSubdirectoryFlag) == 0);
    return root + target;
  }

  // ---- VS_VERSIONINFO: length, value length, type, key "VS_VERSION_INFO", padding to a
  // 4-byte boundary, then VS_FIXEDFILEINFO ----
  FileVersion ParseVersionInfo(std::uint32_t offset, std::uint32_t size) {
    static constexpr std::u16string_view kKey = u"VS_VERSION_INFO";
    // (6 + 16*2 + 3) & ~3 = 40: three 16-bit header words, then the 15-character key and its
    // terminator in UTF-16, rounded up to 4 bytes.
    constexpr std::uint32_t kValueOffset = (6 + (kKey.size() + 1) * 2 + 3) & ~3u;
    constexpr std::uint32_t kFixedInfoSize = 52;
    // The block must hold at least 40 + 52 = 92 bytes, and the value length declared at +2 must
    // cover the 52-byte fixed info.
    Require(size >= kValueOffset + kFixedInfoSize && U16(offset + 2ull) >= kFixedInfoSize);
    // The terminating zero is compared too, so a longer key that starts with the same text is
    // rejected.
    for (std::size_t i = 0; i <= kKey.size(); ++i) {
      const char16_t expected = i < kKey.size() ? kKey[i] : u'\0';
      Require(U16(offset + 6ull + i * 2) == expected);
    }
    const std::uint64_t info = offset + static_cast<std::uint64_t>(kValueOffset);
    Require(U32(info) == kFixedFileInfoSignature);
    // The 32-bit words at +8 and +12 hold the four parts, high word first: 0x00020005 gives major
    // 2, minor 5.
    const std::uint32_t ms = U32(info + 8);
    const std::uint32_t ls = U32(info + 12);
    return {static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
            static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
  }

  std::istream& in_;
  std::vector<Section> sections_;
};

}  // namespace

std::optional<FileVersion> ReadPeFileVersion(std::istream& image) {
  try {
    // Only NotAVersionedImage is caught. The reader lives for this call only, so its section list
    // is built afresh each time.
    return PeReader(image).Read();
  } catch (const NotAVersionedImage&) {
    return std::nullopt;
  }
}

std::optional<FileVersion> ReadPeFileVersion(const std::string& fileName) {
  // Binary mode keeps every byte as it is on platforms that would translate line ends.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  return ReadPeFileVersion(in);
}

}  // namespace zant
