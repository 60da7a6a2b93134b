// quavely-asset-table <input-dir> <output.cpp> [<depfile>]
//
// Embeds the web build's output in the program: every file under <input-dir>,
// Brotli-compressed, behind a perfect hash over the URL paths, as one C++
// source defining app_lib::shell::embedded_assets(). The output is the same bytes for
// the same input and is left untouched when unchanged, so the build does not
// recompile it. The depfile names every input file and folder, so the build
// reruns this when any of them changes.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <fmt/format.h>

#include "shell/asset_hash.hpp"

namespace fs = std::filesystem;

namespace {

struct InputFile {
  std::string url;  // "/assets/app.js"
  fs::path source;
  std::string bytes;
  std::string brotli;
};

struct Inputs {
  std::vector<InputFile> files;
  std::vector<fs::path> folders;  // their entries' changes must rerun the generator
};

std::expected<std::string, std::string> read_binary(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot open {}", path.string()));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(fmt::format("cannot read {}", path.string()));
  return bytes;
}

bool inside(const fs::path& path, const fs::path& root) {
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

// Regular files under `root`. A symbolic link is taken only when it names a
// file inside `root`: a link never brings in anything from outside, and links
// to folders are not walked, which also rules out cycles.
std::expected<Inputs, std::string> collect(const fs::path& input) {
  std::error_code ec;
  const fs::path root = fs::canonical(input, ec);
  if (ec) return std::unexpected(fmt::format("cannot open {}: {}", input.string(), ec.message()));
  if (!fs::is_directory(root, ec)) {
    return std::unexpected(fmt::format("{} is not a folder", input.string()));
  }
  Inputs inputs;
  inputs.folders.push_back(root);
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    fs::path source = entry.path();
    if (entry.is_symlink(ec)) {
      const fs::path target = fs::canonical(entry.path(), ec);
      if (ec || !inside(target, root) || !fs::is_regular_file(target, ec)) {
        fmt::print(stderr, "quavely-asset-table: skipping {}: not a file inside {}\n",
                   entry.path().string(), root.string());
        ec.clear();
        continue;
      }
      source = target;
    } else if (entry.is_directory(ec)) {
      inputs.folders.push_back(entry.path());
      continue;
    } else if (!entry.is_regular_file(ec)) {
      continue;
    }
    std::string url = "/" + entry.path().lexically_relative(root).generic_string();
    // No URL path holds a control character; such a name is a broken build.
    if (std::ranges::any_of(url, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
      return std::unexpected(fmt::format("control character in file name {:?}", url));
    }
    inputs.files.push_back({std::move(url), source, {}, {}});
  }
  if (ec) return std::unexpected(fmt::format("cannot list {}: {}", root.string(), ec.message()));
  // Byte order, whatever order the folder lists its entries in.
  std::ranges::sort(inputs.files, {}, &InputFile::url);
  std::ranges::sort(inputs.folders);
  return inputs;
}

std::expected<std::string, std::string> compress(const std::string& bytes) {
  std::string out(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::unexpected(std::string("Brotli compression failed"));
  }
  out.resize(size);
  return out;
}

// Quality 11 is slow; files are independent, so they compress side by side.
std::expected<void, std::string> load_and_compress(std::vector<InputFile>& files) {
  std::vector<std::string> errors(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      auto bytes = read_binary(files[i].source);
      if (!bytes) {
        errors[i] = bytes.error();
        continue;
      }
      auto brotli = compress(*bytes);
      if (!brotli) {
        errors[i] = fmt::format("{}: {}", files[i].source.string(), brotli.error());
        continue;
      }
      files[i].bytes = std::move(*bytes);
      files[i].brotli = std::move(*brotli);
    }
  };
  {
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < count; ++i) workers.emplace_back(work);
    work();
  }
  for (const auto& error : errors) {
    if (!error.empty()) return std::unexpected(error);
  }
  return {};
}

// A C++ string literal split over lines. Escapes are always three octal
// digits, which end by length: a following digit can never join them, as it
// would a greedy hex escape.
void append_literal(std::string& out, std::string_view bytes, std::string_view indent) {
  constexpr std::size_t kLine = 96;
  out += '"';
  std::size_t line = 0;
  for (unsigned char c : bytes) {
    if (line >= kLine) {
      out += "\"\n";
      out += indent;
      out += '"';
      line = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      line += 1;
    } else {
      out += fmt::format("\\{:03o}", c);
      line += 4;
    }
  }
  out += '"';
}

void append_numbers(std::string& out, const std::vector<std::uint32_t>& numbers) {
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    out += i % 12 == 0 ? "\n    " : " ";
    out += fmt::format("{},", numbers[i]);
  }
  out += '\n';
}

std::string generate(const std::vector<InputFile>& files, const app_lib::shell::PerfectHash& hash) {
  std::string out =
      "// Generated by quavely-asset-table. Do not edit.\n"
      "\n"
      "#include <cstdint>\n"
      "#include <string_view>\n"
      "\n"
      "#include \"shell/assets.hpp\"\n"
      "\n";
  if (files.empty()) {
    out +=
        "const app_lib::shell::AssetTable& app_lib::shell::embedded_assets() {\n"
        "  static constexpr AssetTable table{};\n"
        "  return table;\n"
        "}\n";
    return out;
  }
  out += "namespace {\n\nconstexpr app_lib::shell::AssetEntry kEntries[] = {\n";
  for (const InputFile& file : files) {
    out += "    {std::string_view(";
    append_literal(out, file.url, "                      ");
    out += fmt::format(", {}),\n     std::string_view(", file.url.size());
    append_literal(out, file.brotli, "                      ");
    out += fmt::format(", {}),\n     {}}},\n", file.brotli.size(), file.bytes.size());
  }
  out += "};\n\nconstexpr std::uint32_t kSeeds[] = {";
  append_numbers(out, hash.seeds);
  out += "};\n\nconstexpr std::uint32_t kSlots[] = {";
  append_numbers(out, hash.slots);
  out +=
      "};\n"
      "\n"
      "}  // namespace\n"
      "\n"
      "const app_lib::shell::AssetTable& app_lib::shell::embedded_assets() {\n"
      "  static constexpr AssetTable table{kEntries, kSeeds, kSlots};\n"
      "  return table;\n"
      "}\n";
  return out;
}

// Make's depfile syntax, as Ninja reads it.
std::string depfile_path(const fs::path& path) {
  std::string out;
  for (char c : path.string()) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

std::string depfile(const fs::path& output, const Inputs& inputs) {
  std::string out = depfile_path(output) + ":";
  for (const fs::path& folder : inputs.folders) out += " \\\n  " + depfile_path(folder);
  for (const InputFile& file : inputs.files) out += " \\\n  " + depfile_path(file.source);
  return out + "\n";
}

// Replaces `path` by renaming a finished temporary file over it, and only when
// the content differs, so an unchanged table keeps its time stamp.
std::expected<void, std::string> write_if_changed(const fs::path& path, const std::string& text) {
  if (auto old = read_binary(path); old && *old == text) return {};
  const fs::path temp = fs::path(path).concat(".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return std::unexpected(fmt::format("cannot write {}", temp.string()));
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return std::unexpected(fmt::format("cannot write {}", path.string()));
  }
  return {};
}

std::expected<void, std::string> run(const fs::path& input, const fs::path& output,
                                     const fs::path& deps) {
  auto inputs = collect(input);
  if (!inputs) return std::unexpected(inputs.error());
  if (auto loaded = load_and_compress(inputs->files); !loaded) return loaded;
  std::vector<std::string_view> keys;
  for (const InputFile& file : inputs->files) keys.push_back(file.url);
  auto hash = app_lib::shell::build_perfect_hash(keys);
  if (!hash) return std::unexpected(hash.error());
  if (auto written = write_if_changed(output, generate(inputs->files, *hash)); !written) {
    return written;
  }
  if (!deps.empty()) return write_if_changed(deps, depfile(output, *inputs));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fmt::print(stderr, "usage: quavely-asset-table <input-dir> <output.cpp> [<depfile>]\n");
    return 2;
  }
  auto done = run(argv[1], argv[2], argc == 4 ? fs::path(argv[3]) : fs::path());
  if (!done) {
    fmt::print(stderr, "quavely-asset-table: {}\n", done.error());
    return 1;
  }
  return 0;
}
