/*
 * Resolves names in the data folder without regard to ASCII case and, once layers are set, shows
 * the player's folder over the installed ones. useDataLayers stores the layers in process-wide
 * state and builds the set of earlier copies. Each lookup maps a folder to its part inside the
 * layers (layeredPart), finds each path part case-blindly in a layer (inLayer, findPlain), and
 * tries the top layer, then the extra files, then the installed layers. Writes go to the top layer
 * through placeInFolder, which also ends the see-through of an earlier copy; that set has its own
 * mutex.
 */
#include "common/datafolder.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

namespace fs = std::filesystem;

// Only a to z change, so UTF-8 bytes pass through and non-ASCII letters differing in case stay
// different.
std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // Comparing sizes first spares the two copies when lengths differ.
    return a.size() == b.size() && upperAscii(a) == upperAscii(b);
}

namespace {

DataLayers gLayers;

// The earlier copies still seen through, by their path in the top layer
// upper-cased. Guarded: the maker writes (placeInFolder) off the event loop.
std::mutex gCopiesMutex;
std::set<std::string> gEarlierCopies;

std::string copyKey(const fs::path& relFolder, std::string_view name)
{
    return upperAscii((relFolder / fs::path(std::string(name))).generic_string());
}

bool isEarlierCopy(const fs::path& relFolder, std::string_view name)
{
    const std::lock_guard<std::mutex> hold(gCopiesMutex);
    // The empty test spares building the key when no copies are recorded.
    return !gEarlierCopies.empty() && gEarlierCopies.count(copyKey(relFolder, name)) > 0;
}

// A folder's path without a trailing separator, so that "a/picture/" and
// "a/picture" are one folder.
fs::path plainFolder(const fs::path& folder)
{
    fs::path f = folder.lexically_normal();
    // "a/picture/" normalizes to a path whose last part is empty; its parent is "a/picture". A
    // root is kept as it is.
    if (f.filename().empty() && f.has_parent_path() && f != f.root_path())
        f = f.parent_path();
    return f;
}

bool comesBefore(const std::string& a, const std::string& b)
{
    // Upper-cased names are compared byte by byte as unsigned, so "_x" (0x5F) sorts after "a"
    // (upper 0x41), unlike a raw compare; names alike but for case fall back to plain order so the
    // order stays total.
    const std::string ua = upperAscii(a), ub = upperAscii(b);
    if (ua != ub)
        return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    return a < b;
}

void appendFiles(const fs::path& folder, std::vector<std::string>& names)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // A read error ends the listing with what was read so far; entries whose type cannot be read
    // are skipped.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (it->is_regular_file(ec2))
            names.push_back(it->path().filename().string());
    }
}

// One folder, no layers.
fs::path findPlain(const fs::path& folder, std::string_view name)
{
    fs::path exact = folder / fs::path(std::string(name));
    std::error_code ec;
    if (fs::exists(exact, ec))
        return exact;
    fs::directory_iterator it(folder, ec), end;
    std::vector<std::string> matches;
    for (; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (equalsNoCase(n, name))
            matches.push_back(n);
    }
    if (matches.empty())
        return exact;
    // Several case variants are sorted by bytes and the first taken, so "FOO.png" wins over
    // "Foo.png" whatever the directory order.
    std::sort(matches.begin(), matches.end());
    return folder / matches.front();
}

// `folder` as a path inside the layered data folder (relative to its
// layers; empty for the folder itself); nothing when it is outside.
std::optional<fs::path> layeredPart(const fs::path& folder)
{
    if (gLayers.top.empty())
        return std::nullopt;
    const fs::path f = plainFolder(folder);
    auto inside = [&](const fs::path& root) -> std::optional<fs::path> {
        const fs::path rel = f.lexically_relative(root);
        // An empty result means another root; a leading ".." means outside.
        if (rel.empty() || *rel.begin() == "..")
            return std::nullopt;
        return rel == "." ? fs::path() : rel;
    };
    if (auto rel = inside(gLayers.top))
        return rel;
    for (const fs::path& below : gLayers.below)
        if (auto rel = inside(below))
            return rel;
    return std::nullopt;
}

// The folder `rel` inside the layer `root`, each part found as names are.
fs::path inLayer(const fs::path& root, const fs::path& rel)
{
    fs::path dir = root;
    // Each part is found case-blindly, so "Picture/sub" reaches "picture/SUB"; a missing part
    // stays as given.
    for (const fs::path& part : rel)
        dir = findPlain(dir, part.string());
    return dir;
}

} // namespace

void useDataLayers(DataLayers layers)
{
    // An empty top stays empty, which makes layeredPart find nothing and turns layering off.
    layers.top = layers.top.empty() ? fs::path() : plainFolder(layers.top);
    std::vector<fs::path> below;
    for (const fs::path& b : layers.below) {
        // A folder that is the top itself (installed into the player's own
        // home) is one layer, not two.
        std::error_code ec;
        const fs::path folder = plainFolder(b);
        // equivalent also catches the same folder reached by another path; on an error it gives
        // false and the paths alone decide.
        if (folder != layers.top && !fs::equivalent(folder, layers.top, ec))
            below.push_back(folder);
    }
    layers.below = std::move(below);
    {
        const std::lock_guard<std::mutex> hold(gCopiesMutex);
        gEarlierCopies.clear();
        // Only a copy with an installed file to see through to: one of a
        // puzzle no longer installed stays the player's.
        for (const std::string& rel : layers.earlierCopies) {
            const fs::path path = fs::path(rel).lexically_normal();
            // A copy is recorded only when some installed layer holds a regular file at its path,
            // found case-blindly.
            const bool installed = std::any_of(layers.below.begin(), layers.below.end(), [&](const fs::path& b) {
                std::error_code ec;
                return fs::is_regular_file(findPlain(inLayer(b, path.parent_path()), path.filename().string()), ec);
            });
            if (installed)
                gEarlierCopies.insert(upperAscii(path.generic_string()));
        }
    }
    gLayers = std::move(layers);
}

const DataLayers& dataLayers() { return gLayers; }

bool isLayeredFolder(const fs::path& folder) { return layeredPart(folder).has_value(); }

std::vector<std::string> listFolder(const fs::path& folder)
{
    std::vector<std::string> names;
    if (const auto rel = layeredPart(folder)) {
        // The player's names first: an installed name alike but for case is
        // the same file, shadowed.
        std::vector<std::string> seen;
        appendFiles(inLayer(gLayers.top, *rel), names);
        // Earlier copies are dropped here so that the installed file shows through from below.
        std::erase_if(names, [&](const std::string& n) { return isEarlierCopy(*rel, n); });
        for (const std::string& n : names)
            seen.push_back(upperAscii(n));
        // Kept sorted for binary_search; the names a layer adds join only after that whole layer
        // is read.
        std::sort(seen.begin(), seen.end());
        for (const fs::path& below : gLayers.below) {
            std::vector<std::string> more;
            appendFiles(inLayer(below, *rel), more);
            std::vector<std::string> added;
            for (std::string& n : more) {
                std::string upper = upperAscii(n);
                if (!std::binary_search(seen.begin(), seen.end(), upper)) {
                    added.push_back(std::move(upper));
                    names.push_back(std::move(n));
                }
            }
            seen.insert(seen.end(), added.begin(), added.end());
            std::sort(seen.begin(), seen.end());
        }
    } else {
        appendFiles(folder, names);
    }
    // stable_sort keeps the layer order among names that compare equal.
    std::stable_sort(names.begin(), names.end(), comesBefore);
    return names;
}

fs::path findInFolder(const fs::path& folder, std::string_view name)
{
    const auto rel = layeredPart(folder);
    if (!rel)
        return findPlain(folder, name);
    std::error_code ec;
    const fs::path top = inLayer(gLayers.top, *rel);
    // The player's file wins unless it is a recorded earlier copy.
    if (fs::path p = findPlain(top, name); fs::exists(p, ec) && !isEarlierCopy(*rel, p.filename().string()))
        return p;
    // Extra files live only at the data folder's own level.
    if (rel->empty())
        for (const auto& [extraName, path] : gLayers.extra)
            if (equalsNoCase(extraName, name))
                return path;
    for (const fs::path& below : gLayers.below)
        if (fs::path p = findPlain(inLayer(below, *rel), name); fs::exists(p, ec))
            return p;
    // Nothing found anywhere: the name in the top layer, where a write would go.
    return top / fs::path(std::string(name));
}

fs::path placeInFolder(const fs::path& folder, std::string_view name)
{
    const auto rel = layeredPart(folder);
    // Reuses the case of an existing top-layer file, so a write replaces it instead of adding a
    // second name alike but for case.
    const fs::path place = findPlain(rel ? inLayer(gLayers.top, *rel) : folder, name);
    if (rel) {
        // Written now, an earlier copy is the player's file.
        const std::lock_guard<std::mutex> hold(gCopiesMutex);
        gEarlierCopies.erase(copyKey(*rel, place.filename().string()));
    }
    return place;
}

bool makeLayeredFolder(const fs::path& folder, std::error_code& ec)
{
    ec.clear();
    const auto rel = layeredPart(folder);
    if (!rel)
        return true;
    const fs::path place = inLayer(gLayers.top, *rel);
    fs::create_directories(place, ec);
    // create_directories reports no error when the path exists; a file standing there is caught
    // here and reported as not_a_directory.
    if (!ec && !fs::is_directory(place, ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    return !ec;
}

bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The explicit length 3 keeps the NUL in the set; without it the string would end before the
    // NUL.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}
