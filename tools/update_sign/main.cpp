// orvanta_update_sign: the publisher's side of signed updates.
//   keygen KEYFILE                      new key pair; KEYFILE (0600) holds the private key,
//                                       the public key is printed for ORVANTA_UPDATE_PUBLIC_KEYS
//   pubkey KEYFILE                      prints the public key of an existing key file
//   sign KEYFILE VERSION INSTALLER      prints "updateSize", "updateSha256" and
//                                       "updateSignature" for the version answer
#include "crypto/UpdateSignature.h"
#include "crypto/UpdateSigner.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// The launcher's counters are 32-bit: installers of 2 GiB or more are outside its design.
const long long kMaxInstallerSize = 0x7FFFFFFF;

// Goes to stdout when help is asked for and to stderr after a wrong command, so only requested
// usage lands in normal output.
void PrintUsage(FILE* pOut)
{
    std::fprintf(pOut,
                 "Usage: orvanta_update_sign keygen KEYFILE\n"
                 "       orvanta_update_sign pubkey KEYFILE\n"
                 "       orvanta_update_sign sign KEYFILE VERSION INSTALLER\n"
                 "\n"
                 "keygen  makes an Ed25519 key pair: the private key goes to the new file KEYFILE\n"
                 "        (mode 0600, never overwritten), the public key is printed in the form\n"
                 "        the launcher's build setting takes:\n"
                 "          cmake -S . -B build -DORVANTA_UPDATE_PUBLIC_KEYS=<key>[,<key2>]\n"
                 "pubkey  prints the public key of KEYFILE again.\n"
                 "sign    signs INSTALLER as the installer of VERSION (nine digits, the answer's\n"
                 "        \"srvVer\") and prints the three members to add to the version answer:\n"
                 "          \"updateSize\": ..., \"updateSha256\": \"...\", \"updateSignature\": \"...\"\n");
}

// True only for exactly nine ASCII digits; a sign, space, eighth or tenth character fails.
bool IsNineDigits(const std::string& strText)
{
    if (strText.size() != 9) {
        return false;
    }
    for (char c : strText) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Prefixes the tool's name and writes to stderr; status 1 is what the commands return directly.
int Fail(const std::string& strWhy)
{
    std::fprintf(stderr, "orvanta_update_sign: %s\n", strWhy.c_str());
    return 1;
}
}  // namespace

int main(int argc, char* argv[])
{
    // Help is looked for first, whatever follows it, and ends with status 0.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return 0;
    }
    // With no arguments the command is empty, matches nothing and falls through to usage with
    // status 2.
    const std::string strCommand = argc >= 2 ? argv[1] : "";
    std::string strWhy;
    // Each command also needs its exact argument count; extra or missing arguments end in usage
    // and status 2.
    if (strCommand == "keygen" && argc == 3) {
        const auto pSigner = CUpdateSigner::CreateKeyFile(argv[2], strWhy);
        if (!pSigner) {
            return Fail(strWhy);
        }
        std::printf("%s\n", pSigner->PublicKeyBase64().c_str());
        return 0;
    }
    if (strCommand == "pubkey" && argc == 3) {
        const auto pSigner = CUpdateSigner::LoadKeyFile(argv[2], strWhy);
        if (!pSigner) {
            return Fail(strWhy);
        }
        std::printf("%s\n", pSigner->PublicKeyBase64().c_str());
        return 0;
    }
    if (strCommand == "sign" && argc == 5) {
        const std::string strVersion = argv[3];
        // Checked before the key is loaded, so a bad version fails without opening the key file.
        if (!IsNineDigits(strVersion)) {
            return Fail("the version must be nine digits, such as 001002003");
        }
        const auto pSigner = CUpdateSigner::LoadKeyFile(argv[2], strWhy);
        if (!pSigner) {
            return Fail(strWhy);
        }
        long long llSize = 0;
        std::string strSha256;
        // HashFile gets the size limit and fills the size and the digest; on failure strWhy holds
        // the reason.
        if (!HashFile(argv[4], kMaxInstallerSize, llSize, strSha256, strWhy)) {
            return Fail(strWhy);
        }
        // Version, size and digest are signed together; an empty result is taken as failure.
        const std::string strSignature = pSigner->SignManifest(strVersion, llSize, strSha256);
        if (strSignature.empty()) {
            return Fail("cannot sign");
        }
        // Prints three comma-separated members to paste into the version answer, e.g.
        // "updateSize": 1048576, then the digest and signature lines.
        std::printf("\"updateSize\": %lld,\n\"updateSha256\": \"%s\",\n\"updateSignature\": \"%s\"\n", llSize,
                    strSha256.c_str(), strSignature.c_str());
        return 0;
    }
    // Any unknown command or wrong argument count ends here, with usage on stderr and status 2.
    PrintUsage(stderr);
    return 2;
}
