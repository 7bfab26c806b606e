// The sender text of a message.
#include <algorithm>

#include "store/render/MimeReaders.h"
#include "store/OrbitexPstParser.h"
#include "store/ltp/PropTags.h"

namespace ov {

namespace {

bool IsDirectoryAddress(const std::string& text) { return text.find('/') != std::string::npos; }
} // namespace

bool COrbitexPstParser::PlainSenderText(const ST_PROPERTY_LIST& props, std::string& text) {
    const std::string name = props.GetString(PROP_SENDER_NAME);
    const std::string address = props.GetString(PROP_SENDER_ADDRESS);
    text = address.empty() ? name : name + "<" + address + ">";
    return !IsDirectoryAddress(text);
}

std::string COrbitexPstParser::GetSenderText(const ST_PROPERTY_LIST& props) const {
    std::string text;
    if (PlainSenderText(props, text)) return text;
    const std::string name = props.GetString(PROP_SENDER_NAME);

    const std::string headers = props.GetString(PROP_TRANSPORT_HEADERS);
    if (!headers.empty()) {
        // A header block without a From field keeps what there is: the name is not lost.
        std::string from = GetFromOfMimeHeader(headers);
        if (!from.empty()) text = std::move(from);
    }
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    const std::string smtpCopy = props.GetString(LID_SENDER_SMTP_COPY);
    const size_t at = smtpCopy.find('@');
    if (at != std::string::npos && at > 0) text = smtpCopy;
    return IsDirectoryAddress(text) ? name : text;
}

}  // namespace ov
