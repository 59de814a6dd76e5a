/*
 * Builds a SitePlan by walking each Files item of the project before any package is written.
 * PlanSite creates one Walker bound to the plan and feeds it the items in list order. Walker::Item
 * looks the item up on disk and records a kMissing step when it cannot. Otherwise it descends
 * through Visit, which appends folder, folder-link and file steps depth first and adds each packed
 * file's worst-case archive size to the plan's bound. The excluded paths are resolved once, in the
 * constructor, and each file met is compared with them by name and then by identity.
 */
#include "SitePlan.h"

#include "ProjectModel.h"
#include "SetupScript.h"

#include <cstring>

namespace {

class Walker {
public:
    Walker(const formats::ProjectModel& project, const std::vector<std::string>& excluded, SitePlan& plan)
        : project_(project), plan_(plan) {
        // Each excluded path that exists is kept with its identity and its name as found on disk,
        // so another spelling of the same file (other case, ".." in it) still matches. Paths that
        // name nothing, or whose identity is not valid, are dropped.
        for (const std::string& path : excluded) {
            WIN32_FIND_DATAA fd;
            HANDLE h = FindFirstFileA(path.c_str(), &fd);
            if (h == INVALID_HANDLE_VALUE) continue;
            FindClose(h);
            Excluded e{IdentityOf(path), fd.cFileName};
            if (e.id.valid) excluded_.push_back(e);
        }
    }

    void Item(const formats::FileItem& item) {
        std::string path = item.path;
        // One trailing slash is removed so the lookup and the bare name see the folder itself; for
        // example "C:\site\" becomes "C:\site".
        if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
            SiteStep step;
            step.kind = SiteStep::kMissing;
            // An item that was only a slash is reported with its own spelling rather than an empty
            // path.
            step.path = path.empty() ? item.path : path;
            step.crc = item.crc;
            plan_.steps.push_back(step);
            return;
        }
        // The item's flags apply to every file found under it, so they are stored for the
        // recursive Visit rather than passed down each call.
        registerFlag_ = item.registerFile;
        crcFlag_ = item.crc;
        // The two 32-bit halves of the size are joined; for example, high 1 and low 5 give
        // 4,294,967,301 bytes.
        Visit(path, BareName(path), data.dwFileAttributes,
              (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, item.target);
    }

private:
    void Visit(const std::string& path, const std::string& name, DWORD attributes, unsigned long long size,
               const std::string& target) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            SiteStep step;
            step.path = path;
            step.name = name;
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // A link may lead back up the tree or out of the site: it is reported, not walked.
                step.kind = SiteStep::kFolderLink;
                plan_.steps.push_back(step);
                return;
            }
            // A folder's target is its parent's target joined with its name, and every child is
            // placed under that grown target.
            step.kind = SiteStep::kFolder;
            step.target = JoinTarget(target, name);
            plan_.steps.push_back(step);
            std::string grown = step.target;
            WIN32_FIND_DATAA fd;
            HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
            if (h == INVALID_HANDLE_VALUE) return;
            do {
                // The "." and ".." entries are skipped so the walk neither revisits the folder nor
                // climbs out of it.
                if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
                Visit(path + "\\" + fd.cFileName, fd.cFileName, fd.dwFileAttributes,
                      (static_cast<unsigned long long>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow, grown);
            } while (FindNextFileA(h, &fd));
            FindClose(h);
            return;
        }
        // Only files are checked against the exclusions. An excluded file is recorded by its
        // installed path and adds nothing to the steps, the count or the bound.
        if (IsExcluded(path, name)) {
            plan_.excludedPaths.push_back(JoinTarget(target, name));
            return;
        }
        SiteStep step;
        step.kind = SiteStep::kFile;
        step.path = path;
        step.name = name;
        step.target = target;
        step.size = size;
        // Registration needs both the item's flag and a name that IsRegistrableFile accepts.
        step.registerFile = registerFlag_ && formats::IsRegistrableFile(name);
        step.crc = crcFlag_;
        step.scramble = project_.encryptAsp && EqualNoCase(Extension(name), ".asp");
        plan_.steps.push_back(step);
        // files counts only kFile steps, not folders, links or missing items.
        ++plan_.files;
        // A scrambled page grows by its 14-byte marker and sum.
        plan_.bound += EntryBound(size + (step.scramble ? 14 : 0), name.size());
    }

    // Names are compared first, so that only a file named like the destination is opened.
    bool IsExcluded(const std::string& path, const std::string& name) {
        for (const Excluded& e : excluded_)
            if (EqualNoCase(e.name, name) && e.id == IdentityOf(path)) return true;
        return false;
    }

    const formats::ProjectModel& project_;
    SitePlan& plan_;
    struct Excluded {
        FileIdentity id;
        std::string name;
    };
    std::vector<Excluded> excluded_;
    bool registerFlag_ = false;
    bool crcFlag_ = false;
};

}  // namespace

// Worked example for 65,536 bytes named in 8 characters: 65,536 + 16 + 4 + 0 + 13 + 30 + 16 + 46 +
// 16 = 65,677.
unsigned long long EntryBound(unsigned long long size, size_t nameLength) {
    // zlib's bound for deflate, the local header (30), the data descriptor (16) and the
    // central header (46), each header with the name.
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 13 + 30 + 16 + 46 + 2ull * nameLength;
}

// The Walker holds a reference to plan, so it lives only inside this call; the finished plan is
// returned by value.
SitePlan PlanSite(const formats::ProjectModel& project, const std::vector<std::string>& excluded) {
    SitePlan plan;
    Walker walker(project, excluded, plan);
    for (const formats::FileItem& item : project.files) walker.Item(item);
    return plan;
}
