#pragma once
#include <string>
#include <string_view>

namespace cvc::foundation {

// The rules that every editor applies to a name the user typed for an entry
// (a PAK rename, an SKF rename), so that one name is taken alike everywhere.

// A typed name as file managers take it: the blanks (ASCII white space) at
// its start and end go, those inside stay.
std::string TrimTypedName(std::string_view typed);

// "." and ".." stand for a folder: as a name, or as a part of a path, they
// name no file.
bool NamesNoFile(std::string_view part);

// The characters of `name` (UTF-8) that Windows-1252 has no byte for, each
// with its code point ("ж (U+0436), у (U+0443)"); empty when it has all.
std::string UnstorableCharacters(std::string_view name);

}  // namespace cvc::foundation
