/*
 * Builds the SESAME controller's command lines and reads values out of its replies, each function
 * working only on its arguments and keeping no state. The driver calls these to turn a motor
 * label, position or PHA value into protocol text, and to pull a position out of a reply.
 */
#include "drivers/sesame/sesame_protocol.h"

#include <array>
#include <cmath>

#include "util/format.h"

namespace velcarn {

QByteArray SesameLine(const QString& text) {
    // Trimming keeps stray surrounding spaces off the line, and the carriage return alone ends it.
    return text.trimmed().toLatin1() + '\r';
}

QString SesamePositionInquiry(const QString& label, bool spectrometer) {
    return spectrometer ? label + QStringLiteral("INQ SP") : QStringLiteral("INQ ") + label;
}

QString SesameMoveCommand(const QString& label, bool spectrometer, float position) {
    // Any padding the mask leaves is trimmed, so 12.5 ends as "12.5000" in "X 12.5000".
    const QString value = FormatMask(position, QStringLiteral("####.0000")).trimmed();
    return label + (spectrometer ? QStringLiteral("SP ") : QStringLiteral(" ")) + value;
}

double SesamePosition(const QString& reply, bool spectrometer) {
    // A stage reply's number starts at its 14th character, so the first 13 are skipped; a
    // spectrometer reply is read from its start.
    return LeadingNumber(spectrometer ? QStringView(reply) : QStringView(reply).mid(13));
}

int SesameStatusNumber(int motor, int tunableSpectrometers) {
    // With 4 tunable spectrometers, motor 3 stays 3, while motor 5 (the first stage axis) gives 5
    // - 4 + 5 = 6, as in "STATUS 6".
    return motor <= tunableSpectrometers ? motor : motor - tunableSpectrometers + 5;
}

bool SesameValidGain(float gain) {
    static constexpr std::array<float, 15> kGains{0, 0.75f, 1,  1.5f, 2,  3,  4, 6,
                                                  8, 12,    16, 24,   32, 48, 64};
    // Exact equality works here because every listed gain is exactly representable as a float.
    for (const float g : kGains)
        if (g == gain) return true;
    return false;
}

QString SesamePhaField(double value, const QString& mask, int width) {
    // A mask without decimals ("####0") gives a whole number, 0 included.
    if (!mask.contains(u'.')) return RightAlign(QString::number(std::llround(value)), width);
    return RightAlign(FormatMask(value, mask), width);
}

}  // namespace velcarn
