#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "drivers/driver.h"

// An entry as the list shows it, for comparing a whole table at once.
struct Listed {
    std::string name;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    bool operator==(const Listed&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Listed& l) {
        return out << '{' << l.name << ' ' << l.offset << ' ' << l.size << '}';
    }
};

inline std::vector<Listed> ListedEntries(const cvc::drivers::OpenArchive& archive) {
    std::vector<Listed> listed;
    for (const auto& e : archive.entries) listed.push_back({e.Name, e.Offset, e.Size});
    return listed;
}

using cvc::drivers::FolderKeys;
