#pragma once
// The three kinds of failure of the Hebrew-tag writes. Callers tell them apart only for the
// log and for the tests; every one of them means "this song's tags were not changed as asked".
#include <QString>
#include <stdexcept>

namespace quarlo::hebtag {

// The file system refused a step (open, read, write, copy, remove), or one of the guarded
// write's own checks failed ("safety copy incomplete", "audio changed while writing tags").
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// The audio-metadata library could not read or save the file as the type its extension names.
class TagError : public std::runtime_error {
public:
    explicit TagError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// The file type is none the tag writer knows.
class UnsupportedFile : public std::invalid_argument {
public:
    UnsupportedFile() : std::invalid_argument("unsupported file") {}
};

}  // namespace quarlo::hebtag
