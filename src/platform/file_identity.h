// Which file a path reaches on the disk, so that two names of one file (a
// symbolic or hard link, a linked folder, /dev/stdout and the file standard
// output was sent to) are told apart from two files.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// An existing file by its device and inode, a link followed; a file still to
// be made by its folder's device and inode and its name there.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string name;  // empty for an existing file

    bool operator==(const FileIdentity&) const = default;
};

// None when neither the file nor its folder is there.
std::optional<FileIdentity> fileIdentity(const QString& path);
// What an open descriptor reaches: a file, a pipe, a terminal.
std::optional<FileIdentity> descriptorIdentity(int descriptor);
// Whether the two paths reach one file, existing or to be made.
bool sameFile(const QString& first, const QString& second);

}  // namespace platform
