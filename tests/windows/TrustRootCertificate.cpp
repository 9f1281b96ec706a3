// Adds the certificate of a PEM file to the current user's trusted root authorities, as a site's
// administrator would with the certificate manager: the Windows tests' way to show that, without
// a ca-file, a server is checked against the Windows certificate store.

#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: duroraz_trust_root CERTIFICATE.pem\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    if (pem.empty() ||
        !CryptStringToBinaryA(pem.data(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        std::fputs("no PEM certificate in the file\n", stderr);
        return 1;
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(pem.data(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    if (!CertAddEncodedCertificateToSystemStoreW(L"ROOT", der.data(), size)) {
        std::fprintf(stderr, "the certificate was not added: error %lu\n", GetLastError());
        return 1;
    }
    return 0;
}
