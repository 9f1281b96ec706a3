// The text rules fed by remote or stored text: URL decoding, the stored-password decoding (and
// its round trip through the encoding), and the update description's rules (NewVersionText,
// FormatStrings, NewVersionLink). The first byte picks the rule; the rest is split into texts.

#include "config/Crypt.h"
#include "platform/AppError.h"
#include "services/NewVersionRules.h"
#include "services/apiNetEncoding.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

namespace {

QString Text(FuzzedDataProvider& in, size_t max = 512)
{
    const std::string s = in.ConsumeRandomLengthString(max);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

template <typename F>
void Guarded(F&& f)
{
    try {
        f();
    } catch (const AppError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: {
        const QString text = Text(in, 4096);
        Guarded([&] { (void)TAPINetEncoding::URLDecode(text); });
        (void)NewVersionRules::DecodeUpgradeText(text);
        break;
    }
    case 1: {
        const QString key = Text(in, 80);
        const QString encoded = Text(in, 4096);
        (void)TCrypt::DecodePWDEx(encoded, key);
        break;
    }
    case 2: {
        // Round trip: whatever the encoding accepts decodes to the same password.
        const QString key = in.ConsumeBool() ? TCrypt::GeneratePWDSecutityString() : Text(in, 80);
        const int minV = in.ConsumeIntegral<int>();
        const int maxV = in.ConsumeIntegral<int>();
        const QString password = Text(in, 256);
        Guarded([&] {
            const QString encoded = TCrypt::EncodePWDEx(password, key, minV, maxV);
            if (TCrypt::IsValidSecurityString(key) && TCrypt::DecodePWDEx(encoded, key) != password)
                std::abort();
        });
        break;
    }
    case 3: {
        const QString version = Text(in, 64);
        const QString language = Text(in, 8);
        const QString title = Text(in, 64);
        const QString info = Text(in, 4096);
        Guarded([&] {
            const QString memo = NewVersionRules::NewVersionText(version, info, language, title);
            (void)NewVersionRules::NewVersionLink(memo);
        });
        (void)NewVersionRules::NewVersionLink(info);
        Guarded([&] { (void)NewVersionRules::VersionNumber(version); });
        break;
    }
    default: {
        const QString format = Text(in, 2048);
        QStringList args;
        while (in.remaining_bytes() > 0 && args.size() < 8)
            args << Text(in, 64);
        Guarded([&] { (void)NewVersionRules::FormatStrings(format, args); });
        (void)NewVersionRules::SplitLines(format);
        break;
    }
    }
    return 0;
}
