// A reader for Windows-style profile files (ZENTROVA.INI, ZENTROVAHLP.INI).
// The file is parsed once into a list of views into its text. Lines end at
// CR, LF or both; a byte-order mark selects UTF-8 or UTF-16. Section and
// key names match without regard to case; the first occurrence of a section
// or key wins; values are trimmed and lose one pair of surrounding quotes;
// texts are cut to 254 characters. A caller with a fixed table of keys binds
// the file to it in one pass (Bind); single look-ups use an index built on
// the first one.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velcarn {

// A section and key name, compared and hashed without regard to case.
struct ProfileName {
    QStringView section, key;
    struct Hash {
        std::size_t operator()(const ProfileName& n) const noexcept;
    };
    struct Equal {
        bool operator()(const ProfileName& a, const ProfileName& b) const noexcept;
    };
};
// The names of a fixed table, found by their position in it: an open-address
// table, so a look-up is a masked hash and a short probe.
class ProfileNameIndex {
  public:
    explicit ProfileNameIndex(std::vector<ProfileName> names);
    // Position of the name, or -1.
    int Find(const ProfileName& name) const;
    std::size_t size() const { return names_.size(); }

  private:
    std::vector<ProfileName> names_;
    std::vector<int> slots_;  // -1: empty
    std::size_t mask_ = 0;
};

class ProfileFile {
  public:
    static constexpr int kMaxText = 254;

    ProfileFile() = default;
    // Parse file content already decoded to text.
    static ProfileFile Parse(QString text);
    // The text of a file's bytes as Windows reads a profile file: UTF-16
    // (either byte order) or UTF-8 after its byte-order mark, otherwise the
    // suite's single-byte Windows-1252.
    static QString Decode(const QByteArray& bytes);
    // Read and parse a file; throws RunTimeError when it cannot be read.
    static ProfileFile Load(const QString& path);

    // The key's raw value, or nothing when the key is absent.
    std::optional<QStringView> View(QStringView section, QStringView key) const;
    std::optional<QString> Value(QStringView section, QStringView key) const {
        const auto v = View(section, key);
        return v ? std::optional<QString>(v->toString()) : std::nullopt;
    }
    // As GetPrivateProfileString: absent key gives the default; at most 254
    // characters.
    QString GetString(QStringView section, QStringView key, const QString& def) const;
    // As GetPrivateProfileInt: absent key gives the default; a present key
    // gives the integer at the start of its value (0 when there is none).
    std::int32_t GetInt(QStringView section, QStringView key, std::int32_t def) const;

    // The value of every name of a table (by its index), in one pass over
    // the file; the views stay valid while this file lives.
    std::vector<std::optional<QStringView>> Bind(const ProfileNameIndex& names) const;

  private:
    struct Entry {
        ProfileName name;
        QStringView value;
    };
    QString text_;  // owns the characters every view points into
    std::vector<Entry> entries_;
    mutable std::shared_ptr<
        std::unordered_map<ProfileName, QStringView, ProfileName::Hash, ProfileName::Equal>>
        index_;
};

}  // namespace velcarn
