// embed_assets: turns every file under a folder into a C++ source that holds an AssetTable.
//
//   embed_assets --dir DIR --out FILE.cpp --symbol [namespace::]function
//
// Each file becomes one entry: the key is "/" + its path relative to DIR with "/" between
// segments, the data one brotli stream (quality 11) kept as a constexpr byte array, so the
// table lives in read-only data and nothing is unpacked at start-up. Entries are written
// sorted by key, which is what AssetTable's lookup relies on. The generated source defines
// `const korvinel::AssetTable& function()` in the given namespace.
//
// The source is written to a temporary file and copied over FILE only when it differs, so an
// unchanged folder rebuilds nothing downstream.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path dir;
  fs::path out;
  std::string symbol;
};

struct Entry {
  std::string key;
  std::vector<std::uint8_t> data;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
  std::exit(1);
}

Options parseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) fail("missing value after " + std::string(arg));
    const char* value = argv[++i];
    if (arg == "--dir") {
      options.dir = value;
    } else if (arg == "--out") {
      options.out = value;
    } else if (arg == "--symbol") {
      options.symbol = value;
    } else {
      fail("unknown argument " + std::string(arg));
    }
  }
  if (options.dir.empty() || options.out.empty() || options.symbol.empty()) {
    fail("usage: embed_assets --dir DIR --out FILE.cpp --symbol [namespace::]function");
  }
  return options;
}

bool isIdentifier(std::string_view word) {
  if (word.empty() || (word[0] >= '0' && word[0] <= '9')) return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Keys are compared with request paths that the page store has decoded as UTF-8, so a name
// that is not UTF-8 could never be asked for; such a file is refused rather than left dead.
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) fail("cannot read " + path.string());
  return bytes;
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& input, const fs::path& path) {
  // The standard window (not brotli's large-window extension), so that every RFC 7932
  // decoder reads the stream.
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  std::vector<std::uint8_t> output(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC,
                             input.size(), input.data(), &size, output.data())) {
    fail("brotli could not compress " + path.string());
  }
  output.resize(size);
  return output;
}

std::vector<Entry> collectEntries(const fs::path& dir) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) fail("not a folder: " + dir.string());
  std::vector<Entry> entries;
  for (auto it = fs::recursive_directory_iterator(dir, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    const std::string relative = fs::relative(it->path(), dir).generic_string();
    if (!isUtf8(relative)) fail("file name is not UTF-8: " + it->path().string());
    if (relative.find('\\') != std::string::npos) {
      fail("file name holds a backslash, which requests treat as a separator: " +
           it->path().string());
    }
    entries.push_back({"/" + relative, compress(readFile(it->path()), it->path())});
  }
  if (error) fail("cannot list " + dir.string() + ": " + error.message());
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return entries;
}

// Octal escapes end after three digits, so no following character can extend them.
std::string cppStringLiteral(std::string_view text) {
  std::string literal = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') ||
                       std::string_view("/._-+ ").find(c) != std::string_view::npos;
    if (plain) {
      literal += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      literal += escaped;
    }
  }
  return literal + "\"";
}

std::string generate(const std::vector<Entry>& entries, const Options& options) {
  std::string nameSpace, function = options.symbol;
  if (const auto split = options.symbol.rfind("::"); split != std::string::npos) {
    nameSpace = options.symbol.substr(0, split);
    function = options.symbol.substr(split + 2);
  }
  if (!isIdentifier(function)) fail("not a function name: " + function);
  std::string rest = nameSpace;
  while (!rest.empty()) {
    const auto split = rest.find("::");
    if (!isIdentifier(rest.substr(0, split))) fail("not a namespace: " + nameSpace);
    rest = split == std::string::npos ? "" : rest.substr(split + 2);
  }

  std::ostringstream out;
  out << "// Generated by embed_assets from " << options.dir.filename().string()
      << "/ when the program is built. Do not edit.\n\n"
      << "#include <cstdint>\n#include <span>\n\n#include \"asset_table.h\"\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "// " << entries[i].key.size() << " key bytes: " << cppStringLiteral(entries[i].key)
        << "\n"
        << "alignas(16) constexpr std::uint8_t kData" << i << "[" << entries[i].data.size()
        << "] = {";
    for (std::size_t k = 0; k < entries[i].data.size(); ++k) {
      out << (k % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(entries[i].data[k]) << ",";
    }
    out << "\n};\n\n";
  }
  if (entries.empty()) {
    out << "constexpr korvinel::AssetTable kTable{std::span<const korvinel::AssetEntry>{}};\n";
  } else {
    out << "constexpr korvinel::AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out << "    {" << cppStringLiteral(entries[i].key) << ", kData" << i << "},\n";
    }
    out << "};\n\nconstexpr korvinel::AssetTable kTable{kEntries};\n";
  }
  out << "\n}  // namespace\n\n";
  if (!nameSpace.empty()) out << "namespace " << nameSpace << " {\n\n";
  out << "const korvinel::AssetTable& " << function << "() { return kTable; }\n";
  if (!nameSpace.empty()) out << "\n}  // namespace " << nameSpace << "\n";
  return out.str();
}

void writeIfDifferent(const fs::path& out, const std::string& text) {
  std::error_code error;
  if (fs::exists(out, error)) {
    std::ifstream in(out, std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (old == text) return;
  }
  const fs::path temporary = out.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, out, error);
  if (error) fail("cannot replace " + out.string() + ": " + error.message());
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseArguments(argc, argv);
  const std::vector<Entry> entries = collectEntries(options.dir);
  writeIfDifferent(options.out, generate(entries, options));
  return 0;
}
