// The web features that no share page needs, switched off in one table.

#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "engine/module/browser.h"
#include "engine/module/webkit_module_abi.h"

namespace tessvarn_webkit {

// What a page may use is what a share page needs to lay out its links and run its scripts
// (the document, its frames, scripts, timers, dedicated workers, and storage that lives as long
// as the page: cookies, localStorage, sessionStorage, IndexedDB, emptied before each navigation).
// Everything below is off: it makes sound, reaches the desktop or devices, sends requests of its
// own or outlives the page. A page that tries one finds it missing, as in a browser without it.
// Settings are WebKitSettings properties; features are identifiers of the engine's feature list,
// whose names differ between versions: one the engine does not know is left alone.
enum class Switch { kSetting, kFeature };
struct SwitchedOff {
    Switch kind;
    const char* name;
    const char* why;
};
constexpr SwitchedOff kSwitchedOff[] = {
    {Switch::kSetting, "enable-media", "<audio> and <video> play sound"},
    {Switch::kSetting, "enable-webaudio", "Web Audio makes sound"},
    {Switch::kSetting, "enable-mediasource", "streams media into a player that is off"},
    {Switch::kSetting, "enable-encrypted-media", "DRM modules, for media that is off"},
    {Switch::kSetting, "enable-media-capabilities", "questions about media, which is off"},
    {Switch::kSetting, "enable-media-stream", "camera, microphone and screen capture"},
    {Switch::kSetting, "enable-webrtc", "connections to any peer, outside the page's loads"},
    {Switch::kSetting, "enable-webgl", "GPU drawing, in software here: costly, no link needs it"},
    {Switch::kSetting, "enable-dns-prefetching", "looks up hosts the page never loads"},
    {Switch::kSetting, "enable-developer-extras", "the inspector, a window of its own"},
    {Switch::kSetting, "javascript-can-access-clipboard", "the desktop's clipboard"},
    {Switch::kSetting, "enable-fullscreen", "takes the person's screen"},
    {Switch::kSetting, "enable-write-console-messages-to-stdout",
     "the page's console on our standard output, which carries resolve's results"},
    {Switch::kSetting, "enable-page-cache", "the view never goes back: a page goes when left"},
    {Switch::kFeature, "SpeechSynthesisAPI", "speaks aloud"},
    {Switch::kFeature, "SpeechRecognition", "listens to the microphone"},
    {Switch::kFeature, "AudioDescriptions", "spoken descriptions of media"},
    {Switch::kFeature, "ExtendedAudioDescriptions", "spoken descriptions of media"},
    {Switch::kFeature, "MediaSession", "controls media on the desktop"},
    {Switch::kFeature, "MediaRecorder", "records media"},
    {Switch::kFeature, "ManagedMediaSource", "streams media into a player that is off"},
    {Switch::kFeature, "MediaDevices", "lists the machine's cameras, microphones, speakers"},
    {Switch::kFeature, "ScreenCapture", "captures the person's screen"},
    {Switch::kFeature, "WebCodecsAudio", "media codecs, for media that is off"},
    {Switch::kFeature, "WebCodecsVideo", "media codecs, for media that is off"},
    {Switch::kFeature, "ServiceWorkers",
     "runs after its page is gone and takes the next one's loads"},
    {Switch::kFeature, "ServiceWorkerNavigationPreload", "part of service workers"},
    {Switch::kFeature, "SharedWorker", "a worker that outlives its page"},
    {Switch::kFeature, "BackgroundFetchAPI", "downloads after its page is gone"},
    {Switch::kFeature, "PushAPI", "messages from a server after the page is gone"},
    {Switch::kFeature, "Notifications", "desktop notifications"},
    {Switch::kFeature, "NotificationEvent", "part of notifications"},
    {Switch::kFeature, "BeaconAPI", "requests that outlive their page"},
    {Switch::kFeature, "PrivateClickMeasurement", "reports sent after the page is gone"},
    {Switch::kFeature, "BroadcastChannel", "messages to other pages"},
    {Switch::kFeature, "WebLocksAPI", "locks shared with other pages"},
    {Switch::kFeature, "GeolocationAPI", "the machine's location"},
    {Switch::kFeature, "Gamepads", "devices on the machine"},
    {Switch::kFeature, "WebShare", "the desktop's share dialog"},
    {Switch::kFeature, "WebShareFileAPI", "the desktop's share dialog"},
    {Switch::kFeature, "ScreenWakeLockAPI", "keeps the person's screen on"},
    {Switch::kFeature, "AsyncClipboardAPI", "the desktop's clipboard"},
    {Switch::kFeature, "PointerLock", "takes the person's pointer"},
    {Switch::kFeature, "ScreenOrientationLockingAPI", "the device's screen"},
    {Switch::kFeature, "ContactPickerAPI", "the person's contacts"},
    {Switch::kFeature, "AppBadge", "a badge on the desktop"},
    {Switch::kFeature, "WebXR", "virtual reality devices"},
    {Switch::kFeature, "PaymentRequest", "the desktop's payment dialog"},
    {Switch::kFeature, "WebGPU", "GPU access"},
    {Switch::kFeature, "WebTransport", "connections outside the page's loads"},
};

// Sets the table's switches off in `settings`.
void SwitchOffUnneeded(WebKitSettings* settings) {
    // The engine's feature list, made once; it is the same for every view.
    static WebKitFeatureList* const features = webkit_settings_get_all_features();
    for (const SwitchedOff& row : kSwitchedOff) {
        if (row.kind == Switch::kSetting) {
            GParamSpec* property =
                g_object_class_find_property(G_OBJECT_GET_CLASS(settings), row.name);
            if (property && property->value_type == G_TYPE_BOOLEAN)
                g_object_set(settings, row.name, FALSE, nullptr);
            continue;
        }
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            WebKitFeature* feature = webkit_feature_list_get(features, i);
            if (std::strcmp(webkit_feature_get_identifier(feature), row.name) == 0)
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
}

}  // namespace tessvarn_webkit
