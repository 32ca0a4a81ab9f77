// Build-time tool: turns the served files and a few plain resources into C++
// byte arrays (embedded_files.h / embedded_files.cpp).
//
//   embed_files OUT.h OUT.cpp ENTRY...
//   ENTRY: --page KEY FILE     Brotli-compressed, quality 11, 22-bit window
//          --stored KEY FILE   a Brotli stream of uncompressed meta-blocks
//          --raw NAME FILE LABEL   the file as it is, through NAME()
//
// Served files become the table of dist_files() in the order given.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWindowBits = 22;
constexpr size_t kMaxMetaBlock = size_t{1} << 24;  // the largest MLEN a header can carry

struct Served {
    std::string key;
    Bytes stored;
};

struct Raw {
    std::string name;
    std::string label;
    Bytes bytes;
};

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Writes bits least significant first, as Brotli's bit stream is read.
class BitWriter {
public:
    void put(uint64_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0) out_.push_back(0);
            if ((value >> i) & 1U) out_.back() = static_cast<uint8_t>(out_.back() | (1U << used_));
            used_ = (used_ + 1) % 8;
        }
    }
    void pad_to_byte() { used_ = 0; }
    void append(const uint8_t* data, size_t size) {
        pad_to_byte();
        out_.insert(out_.end(), data, data + size);
    }
    Bytes take() { return std::move(out_); }

private:
    Bytes out_;
    int used_ = 0;
};

// A stream header for WBITS 22, then the file in uncompressed meta-blocks, then
// an empty last meta-block. For a file below 64 KiB that is 3 bytes in front and
// 1 byte behind.
Bytes stored_stream(const Bytes& file) {
    BitWriter bits;
    bits.put(1, 1);                 // WBITS is not 16
    bits.put(kWindowBits - 17, 3);  // WBITS = 17 + n
    for (size_t at = 0; at < file.size(); at += kMaxMetaBlock) {
        const size_t length = std::min(kMaxMetaBlock, file.size() - at);
        const uint64_t mlen_minus_1 = length - 1;
        int nibbles = 4;
        while (nibbles < 6 && (mlen_minus_1 >> (4 * nibbles)) != 0) ++nibbles;
        bits.put(0, 1);                                   // ISLAST
        bits.put(static_cast<uint64_t>(nibbles - 4), 2);  // MNIBBLES
        bits.put(mlen_minus_1, 4 * nibbles);
        bits.put(1, 1);  // ISUNCOMPRESSED
        bits.append(file.data() + at, length);
    }
    bits.put(1, 1);  // ISLAST
    bits.put(1, 1);  // ISLASTEMPTY
    return bits.take();
}

Bytes page_stream(const Bytes& file, const std::string& path) {
    size_t size = BrotliEncoderMaxCompressedSize(file.size());
    if (size == 0) size = 16;
    Bytes out(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, kWindowBits, BROTLI_MODE_GENERIC, file.size(),
                               file.data(), &size, out.data())) {
        throw std::runtime_error("cannot compress " + path);
    }
    out.resize(size);
    // The page is kept in one meta-block that is also the last: after the four
    // WBITS bits, ISLAST set and ISLASTEMPTY clear.
    if (out.empty() || (out[0] & 0x0F) != 0x0B || (out[0] & 0x30) != 0x10) {
        throw std::runtime_error(path + " did not compress into a single last meta-block");
    }
    return out;
}

std::string byte_array(const std::string& name, const Bytes& bytes) {
    std::ostringstream s;
    s << "alignas(8) constexpr uint8_t " << name << "[" << std::max<size_t>(bytes.size(), 1)
      << "] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        s << (i % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(bytes[i]) << ',';
    }
    if (bytes.empty()) s << "0";
    s << "\n};\n";
    return s.str();
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string header_text(const std::vector<Served>& served, const std::vector<Raw>& raws) {
    std::ostringstream h;
    h << "#pragma once\n"
         "#include <cstdint>\n"
         "#include <span>\n"
         "#include <string_view>\n"
         "namespace embedded {\n"
         "struct File { std::string_view key; std::span<const uint8_t> stored; };\n"
         "// The loader page and brand images, Brotli-compressed, in table order:\n// ";
    for (size_t i = 0; i < served.size(); ++i) h << (i ? ", " : "") << quoted(served[i].key);
    h << ".\n"
         "std::span<const File> dist_files();\n";
    for (const Raw& raw : raws) {
        h << "// " << raw.label << " as it is.\n"
          << "std::span<const uint8_t> " << raw.name << "();\n";
    }
    h << "}\n";
    return h.str();
}

std::string source_text(const std::vector<Served>& served, const std::vector<Raw>& raws) {
    std::ostringstream c;
    c << "// Generated by tools/embed_files.cpp.\n"
         "#include \"embedded_files.h\"\n\n"
         "namespace embedded {\n"
         "namespace {\n\n";
    for (size_t i = 0; i < served.size(); ++i) {
        c << "// " << served[i].key << "\n"
          << byte_array("served_" + std::to_string(i), served[i].stored) << "\n";
    }
    for (const Raw& raw : raws)
        c << "// " << raw.label << "\n" << byte_array("raw_" + raw.name, raw.bytes) << "\n";
    c << "constexpr File table[] = {\n";
    for (size_t i = 0; i < served.size(); ++i) {
        c << "    {" << quoted(served[i].key) << ", {served_" << i << ", "
          << served[i].stored.size() << "}},\n";
    }
    if (served.empty()) c << "    {\"\", {}},\n";
    c << "};\n\n"
         "}  // namespace\n\n"
         "std::span<const File> dist_files() { return {table, "
      << served.size() << "}; }\n";
    for (const Raw& raw : raws) {
        c << "std::span<const uint8_t> " << raw.name << "() { return {raw_" << raw.name << ", "
          << raw.bytes.size() << "}; }\n";
    }
    c << "\n}  // namespace embedded\n";
    return c.str();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 3) throw std::runtime_error("usage: embed_files OUT.h OUT.cpp ENTRY...");
        std::vector<Served> served;
        std::vector<Raw> raws;
        for (int i = 3; i < argc;) {
            const std::string kind = argv[i];
            const int needed = kind == "--raw" ? 3 : 2;
            if ((kind != "--page" && kind != "--stored" && kind != "--raw") ||
                argc - i - 1 < needed) {
                throw std::runtime_error("bad entry at " + kind);
            }
            const std::string a = argv[i + 1];
            const std::string path = argv[i + 2];
            const Bytes file = read_file(path);
            if (kind == "--page") {
                served.push_back({a, page_stream(file, path)});
            } else if (kind == "--stored") {
                served.push_back({a, stored_stream(file)});
            } else {
                raws.push_back({a, argv[i + 3], file});
            }
            i += needed + 1;
        }
        write_file(argv[1], header_text(served, raws));
        write_file(argv[2], source_text(served, raws));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "embed_files: " << e.what() << '\n';
        return 1;
    }
}
