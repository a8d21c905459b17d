/*
 * Writes dates and times in fixed English patterns whatever the process-wide settings hold.
 * FormatFixedDate and FormatFixedTime each save the settings, overwrite the fields they rely on,
 * format, and put the saved settings back when the SavedFormatSettings object is destroyed after
 * the result is built; FormatFixedDateTime joins the two.
 */
#include "text/FixedDateFormat.h"

#include "text/DateTimeSettings.h"

namespace kestrin {
std::u16string FormatFixedDate(DateTimeValue value) {
    const SavedFormatSettings saved;
    FormatSettings& settings = ProcessFormatSettings();
    settings.ShortDateFormat = u"dd/mmm/yyyy";
    settings.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    return FormatDateTime(u"dd/mmm/yyyy", value);
}

std::u16string FormatFixedTime(DateTimeValue value) {
    const SavedFormatSettings saved;
    ProcessFormatSettings().LongTimeFormat = u"HH:mm:ss";
    return FormatDateTime(u"HH:mm:ss", value);
}

std::u16string FormatFixedDateTime(DateTimeValue value) {
    return FormatFixedDate(value) + u" " + FormatFixedTime(value);
}

std::u16string CopyFolderTimeStamp(DateTimeValue value) {
    return FormatDateTime(u"YYYYMMDD_HHNNSS", value);
}

} // namespace kestrin
