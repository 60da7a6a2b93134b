/*
 * Unpacks a gzip-compressed tar into a folder by handing each entry from a libarchive reader to a
 * libarchive disk writer. Between the two, an entry's name, link target, type, size and
 * permissions are checked or rewritten, and the first one refused ends the run. Failures are
 * sorted by side: what the reader or the checks refuse is a damaged package, what the writer
 * refuses is a problem of this machine. Entries written before a failure stay on disk.
 */
#include "shell/updater/unpack.hpp"

#include <memory>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

namespace app_lib::shell::updater {
namespace {

namespace fs = std::filesystem;

// With these deleters every early return in unpack() frees both handles.
struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

// A relative path that stays inside the folder: no root, no "..", not empty.
std::expected<fs::path, std::string> inside(std::string_view name) {
  if (name.empty())
    return std::unexpected(std::string("the package holds an entry without a name"));
  fs::path path(name);
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) {
    return std::unexpected(fmt::format("the package holds an absolute path `{}`", name));
  }
  // Compares whole parts, so "a..b" is a valid name. "quavely/../x" is refused even though it
  // would end up inside, because the rule allows no step upwards.
  for (const auto& part : path) {
    if (part == "..") {
      return std::unexpected(fmt::format("the package holds a path leaving its folder `{}`", name));
    }
  }
  // Takes out "." parts and doubled slashes: "./quavely//bin" becomes "quavely/bin".
  return path.lexically_normal();
}

// A symbolic link's target: relative and without "..", so that no chain of links,
// however they point at each other, reaches outside the folder.
std::expected<void, std::string> link_stays_inside(const fs::path& entry, std::string_view target) {
  fs::path to(target);
  bool leaves = target.empty() || to.is_absolute() || to.has_root_name();
  // A link in libexec to "../quavely" is refused as well, although it would stay inside.
  for (const auto& part : to) leaves = leaves || part == "..";
  if (leaves) {
    return std::unexpected(
        fmt::format("the package holds a link `{}` leaving its folder", entry.string()));
  }
  return {};
}

std::unexpected<Failure> damaged(std::string message) {
  return std::unexpected(Failure{FailureKind::damaged, std::move(message)});
}

// For errors of the reading handle.
std::unexpected<Failure> unreadable(archive* a) {
  const char* text = archive_error_string(a);
  return damaged(
      fmt::format("the package is damaged: {}", text != nullptr ? text : "unreadable archive"));
}

// For errors of the writing handle. The system's error number chooses the kind, so that a full
// disk can be told from other failures.
std::unexpected<Failure> unwritable(archive* a) {
  const char* text = archive_error_string(a);
  return std::unexpected(Failure{
      kind_of_write_error(archive_errno(a), FailureKind::install),
      fmt::format("the package cannot be unpacked: {}", text != nullptr ? text : "write failed")});
}

}  // namespace

std::expected<void, Failure> unpack(const fs::path& archive_path, const fs::path& into,
                                    const UnpackLimits& limits) {
  std::unique_ptr<archive, ReadCloser> in(archive_read_new());
  std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
  if (!in || !out) {
    return std::unexpected(Failure{FailureKind::install, "the archive reader did not start"});
  }
  // Just gzip and tar are switched on, so an archive in another format ends as unreadable.
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Our own checks come first; these are the reader's own guards behind them.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return unreadable(in.get());
  }
  std::error_code ec;
  // Fixes the target once, so that the entries do not depend on the working directory.
  const fs::path root = fs::absolute(into, ec);
  if (ec) {
    return std::unexpected(
        Failure{FailureKind::install, "the package cannot be unpacked: " + ec.message()});
  }
  std::uint64_t entries = 0, bytes = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(in.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return unreadable(in.get());
    // Counts before it compares: with the default limit entry 100000 passes and entry 100001 is
    // refused.
    if (++entries > limits.max_entries) {
      return damaged("the package holds too many files");
    }
    const char* raw_name = archive_entry_pathname(entry);
    auto name = inside(raw_name != nullptr ? raw_name : "");
    if (!name) return damaged(name.error());
    // A hard link names its target from the archive's root, so it gets the same check and the same
    // prefix as the entry's own name. Without the prefix it would be looked up from the working
    // directory.
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      auto target = inside(hardlink);
      if (!target) return damaged(target.error());
      archive_entry_set_hardlink(entry, (root / *target).c_str());
    }
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
      case AE_IFDIR:
        break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (auto ok = link_stays_inside(*name, target != nullptr ? target : ""); !ok) {
          return damaged(ok.error());
        }
        break;
      }
      default:
        return damaged(fmt::format("the package holds `{}`, which is no file, folder or link",
                                   name->string()));
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      // The size in the header is added before any data is written, so a file that is too large is
      // refused up front. The default limit is 2147483648 bytes for all entries together, and a
      // sum of exactly that passes.
      bytes += static_cast<std::uint64_t>(archive_entry_size(entry));
      if (bytes > limits.max_bytes) {
        return damaged("the package unpacks to more than the allowed size");
      }
    }
    // Never anyone else's files: no owner from the archive, no set-id bits.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    archive_entry_set_pathname(entry, (root / *name).c_str());
    // Even a warning from the writer counts as a failure, so no entry is left half applied without
    // notice.
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      return unwritable(out.get());
    }
    if (archive_entry_filetype(entry) == AE_IFREG) {
      const void* block;
      size_t size;
      la_int64_t offset;
      for (;;) {
        int r = archive_read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return unreadable(in.get());
        // The offset is passed on because a sparse file's blocks may leave gaps between them.
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
          return unwritable(out.get());
        }
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      return unwritable(out.get());
    }
  }
  // Closed by hand before the deleter runs: the writer sets some folder times and permissions only
  // now, and an error in that would be lost in the deleter.
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    return unwritable(out.get());
  }
  if (entries == 0) return damaged("the package is empty");
  return {};
}

}  // namespace app_lib::shell::updater
