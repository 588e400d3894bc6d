#include "logic/BrowserStart.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace {
const char* const kProcessModels[] = {"--process-per-site", "--process-per-tab", "--single-process"};

bool IsProcessModel(const std::string& strWord)
{
    for (const char* pszModel : kProcessModels) {
        if (strWord == pszModel) {
            return true;
        }
    }
    return false;
}

bool HasProcessModel(const std::string& strFlags, const std::vector<std::string>& args)
{
    std::istringstream words(strFlags);
    std::string strWord;
    while (words >> strWord) {
        if (IsProcessModel(strWord)) {
            return true;
        }
    }
    for (const std::string& strArg : args) {
        if (IsProcessModel(strArg)) {
            return true;
        }
    }
    return false;
}
}  // namespace

BrowserStart ChooseBrowserStart(const std::function<std::string(const char*)>& getEnv,
                                const std::vector<std::string>& args)
{
    BrowserStart start;
    // The main page, popups and alerts are pages of one site: sharing renderers spares a
    // process start per popup.
    start.strChromiumFlags = getEnv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!HasProcessModel(start.strChromiumFlags, args)) {
        if (start.strChromiumFlags.find_first_not_of(' ') != std::string::npos) {
            start.strChromiumFlags += ' ';
        }
        start.strChromiumFlags += kProcessModels[0];
    }
    // The hosted pages are small documents: painting their frames in software spares every
    // view its GPU surfaces and the driver's copies of them, over a third of the client's
    // memory with the main page and ten popups open (QT_QUICK_BACKEND=rhi brings the GPU back).
    start.bSoftwarePainting = getEnv("QT_QUICK_BACKEND").empty() && getEnv("QMLSCENE_DEVICE").empty();
    // Painting in software, nothing needs OpenGL; loading the driver (on a machine without a
    // GPU the whole software rasteriser and its compiler) cost about 0.1 s of every start.
    start.bNoGlIntegration = start.bSoftwarePainting && getEnv("QT_XCB_GL_INTEGRATION").empty();
    return start;
}

namespace {
const char* const kKeepRunningSwitches[] = {
    "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding",
    "--disable-backgrounding-occluded-windows",
};
const char* const kDisableFeatures = "--disable-features=";
const char* const kEnableFeatures = "--enable-features=";
const char* const kHiddenThrottlingFeature = "IntensiveWakeUpThrottling";

// Appends the comma-separated names of `strList` to `names`, each once.
void AddFeatureNames(const std::string& strList, std::vector<std::string>& names)
{
    std::istringstream items(strList);
    std::string strName;
    while (std::getline(items, strName, ',')) {
        if (!strName.empty() && std::find(names.begin(), names.end(), strName) == names.end()) {
            names.push_back(strName);
        }
    }
}

std::string Join(const std::vector<std::string>& words)
{
    std::string strResult;
    for (const std::string& word : words) {
        strResult += (strResult.empty() ? "" : " ") + word;
    }
    return strResult;
}
}  // namespace

std::string KeepHiddenPagesRunning(const std::string& strFlags)
{
    // Every word the user gave stays, in order; only their feature lists become one switch.
    std::vector<std::string> words;
    std::vector<std::string> features;
    std::istringstream input(strFlags);
    std::string strWord;
    while (input >> strWord) {
        if (strWord.rfind(kDisableFeatures, 0) == 0) {
            AddFeatureNames(strWord.substr(std::string(kDisableFeatures).size()), features);
        } else {
            words.push_back(strWord);
        }
    }
    for (const char* pszSwitch : kKeepRunningSwitches) {
        if (std::find(words.begin(), words.end(), pszSwitch) == words.end()) {
            words.emplace_back(pszSwitch);
        }
    }
    // A user who enabled the throttling on purpose keeps it.
    std::vector<std::string> enabled;
    for (const std::string& word : words) {
        if (word.rfind(kEnableFeatures, 0) == 0) {
            AddFeatureNames(word.substr(std::string(kEnableFeatures).size()), enabled);
        }
    }
    if (std::find(enabled.begin(), enabled.end(), kHiddenThrottlingFeature) == enabled.end()) {
        AddFeatureNames(kHiddenThrottlingFeature, features);
    }
    if (features.empty()) {
        return Join(words);
    }
    std::string strFeatures = kDisableFeatures;
    for (size_t i = 0; i < features.size(); ++i) {
        strFeatures += (i == 0 ? "" : ",") + features[i];
    }
    words.push_back(strFeatures);
    return Join(words);
}
