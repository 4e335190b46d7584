// A reader for Windows-style profile files (ZENTROVA.INI, ZENTROVAHLP.INI).
// The file is parsed once into an index; each key look-up is then a hash
// probe. Section and key names match without regard to case; the first
// occurrence of a section or key wins; values are trimmed and lose one pair
// of surrounding quotes; texts are cut to 254 characters.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace velcarn {

class ProfileFile {
  public:
    static constexpr int kMaxText = 254;

    ProfileFile() = default;
    // Parse file content already decoded to text.
    static ProfileFile Parse(const QString& text);
    // Read and parse a file; throws RunTimeError when it cannot be read.
    static ProfileFile Load(const QString& path);

    // The key's raw value, or nothing when the key is absent.
    std::optional<QString> Value(const QString& section, const QString& key) const;
    // As GetPrivateProfileString: absent key gives the default; at most 254
    // characters.
    QString GetString(const QString& section, const QString& key, const QString& def) const;
    // As GetPrivateProfileInt: absent key gives the default; a present key
    // gives the integer at the start of its value (0 when there is none).
    std::int32_t GetInt(const QString& section, const QString& key, std::int32_t def) const;

  private:
    // Node-based maps: a pointer to a section stays valid while others are added.
    struct Hash {
        std::size_t operator()(const QString& s) const noexcept { return qHash(s); }
    };
    using Section = std::unordered_map<QString, QString, Hash>;
    std::unordered_map<QString, Section, Hash> sections_;
};

}  // namespace velcarn
