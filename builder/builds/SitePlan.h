// The site as a setup package will hold it, walked once before anything is written: the
// folders to create, the files to pack with their targets, and the items that no longer
// exist. From it the build knows in advance how many entries and how many bytes the package
// takes, and refuses a site that no archive of this format can hold.
#pragma once

#include "BuildSupport.h"

#include <string>
#include <vector>

namespace formats {
struct ProjectModel;
}

struct SiteStep {
    enum Kind {
        kFolder,      // a folder entered: its "dir" line (target = the grown target)
        kFile,        // a file to pack into target
        kMissing,     // an item whose path names nothing
        kFolderLink,  // a folder link (reparse point) inside the site: not followed
    };
    Kind kind = kFile;
    std::string path;    // the file or folder as found
    std::string name;    // bare name of the file or folder
    std::string target;  // folder target text, placeholders unresolved
    bool registerFile = false;
    bool crc = false;       // its Files item asks for CRC checks
    bool scramble = false;
    unsigned long long size = 0;
};

struct SitePlan {
    std::vector<SiteStep> steps;
    unsigned long files = 0;
    unsigned long long bound = 0;  // most bytes the files can take in the archive
    // Installed paths (target joined with name) of the files left out as excluded.
    std::vector<std::string> excludedPaths;
};

// Walks the Files items in list order, each folder depth first in the order the file system
// lists it. The files among `excluded` (the destination and the build's temporary file, in
// whatever spelling) are left out.
SitePlan PlanSite(const formats::ProjectModel& project, const std::vector<std::string>& excluded);

// The archive format's limits: 65,535 entries, and offsets and sizes of 32 bits.
constexpr unsigned long kMaxPackageEntries = 65535;
constexpr unsigned long long kMaxPackageBytes = 0xFFFFFFFFull;

// Most bytes an entry of `size` bytes named `nameLength` characters can take in the archive:
// deflate's worst case on incompressible data, the local and central headers and the data
// descriptor.
unsigned long long EntryBound(unsigned long long size, size_t nameLength);
