// The web features that no share page needs, switched off in one table.

#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "engine/webkit/browser.h"
#include "engine/webkit_module_abi.h"

namespace tessvarn_webkit {

// What a page may use is what a share page needs to lay out its links and run its scripts
// (the document, its frames, scripts, timers, dedicated workers, and storage that lives as long
// as the page: cookies, localStorage, sessionStorage, IndexedDB, emptied before each navigation).
// Everything below is off: it makes sound, reaches the desktop or devices, sends requests of its
// own or outlives the page. A page that tries one finds it missing, as in a browser without it.
// Settings are WebKitSettings properties; features are identifiers of the engine's feature list,
// whose names differ between versions: one the engine does not know is left alone.
enum class Switch { Setting, Feature };
struct SwitchedOff {
    Switch kind;
    const char* name;
    const char* why;
};
constexpr SwitchedOff kSwitchedOff[] = {
    {Switch::Setting, "enable-media", "<audio> and <video> play sound"},
    {Switch::Setting, "enable-webaudio", "Web Audio makes sound"},
    {Switch::Setting, "enable-mediasource", "streams media into a player that is off"},
    {Switch::Setting, "enable-encrypted-media", "DRM modules, for media that is off"},
    {Switch::Setting, "enable-media-capabilities", "questions about media, which is off"},
    {Switch::Setting, "enable-media-stream", "camera, microphone and screen capture"},
    {Switch::Setting, "enable-webrtc", "connections to any peer, outside the page's loads"},
    {Switch::Setting, "enable-webgl", "GPU drawing, in software here: costly, no link needs it"},
    {Switch::Setting, "enable-dns-prefetching", "looks up hosts the page never loads"},
    {Switch::Setting, "enable-developer-extras", "the inspector, a window of its own"},
    {Switch::Setting, "javascript-can-access-clipboard", "the desktop's clipboard"},
    {Switch::Setting, "enable-fullscreen", "takes the person's screen"},
    {Switch::Setting, "enable-write-console-messages-to-stdout",
     "the page's console on our standard output, which carries resolve's results"},
    {Switch::Setting, "enable-page-cache", "the view never goes back: a page goes when left"},
    {Switch::Feature, "SpeechSynthesisAPI", "speaks aloud"},
    {Switch::Feature, "SpeechRecognition", "listens to the microphone"},
    {Switch::Feature, "AudioDescriptions", "spoken descriptions of media"},
    {Switch::Feature, "ExtendedAudioDescriptions", "spoken descriptions of media"},
    {Switch::Feature, "MediaSession", "controls media on the desktop"},
    {Switch::Feature, "MediaRecorder", "records media"},
    {Switch::Feature, "ManagedMediaSource", "streams media into a player that is off"},
    {Switch::Feature, "MediaDevices", "lists the machine's cameras, microphones, speakers"},
    {Switch::Feature, "ScreenCapture", "captures the person's screen"},
    {Switch::Feature, "WebCodecsAudio", "media codecs, for media that is off"},
    {Switch::Feature, "WebCodecsVideo", "media codecs, for media that is off"},
    {Switch::Feature, "ServiceWorkers",
     "runs after its page is gone and takes the next one's loads"},
    {Switch::Feature, "ServiceWorkerNavigationPreload", "part of service workers"},
    {Switch::Feature, "SharedWorker", "a worker that outlives its page"},
    {Switch::Feature, "BackgroundFetchAPI", "downloads after its page is gone"},
    {Switch::Feature, "PushAPI", "messages from a server after the page is gone"},
    {Switch::Feature, "Notifications", "desktop notifications"},
    {Switch::Feature, "NotificationEvent", "part of notifications"},
    {Switch::Feature, "BeaconAPI", "requests that outlive their page"},
    {Switch::Feature, "PrivateClickMeasurement", "reports sent after the page is gone"},
    {Switch::Feature, "BroadcastChannel", "messages to other pages"},
    {Switch::Feature, "WebLocksAPI", "locks shared with other pages"},
    {Switch::Feature, "GeolocationAPI", "the machine's location"},
    {Switch::Feature, "Gamepads", "devices on the machine"},
    {Switch::Feature, "WebShare", "the desktop's share dialog"},
    {Switch::Feature, "WebShareFileAPI", "the desktop's share dialog"},
    {Switch::Feature, "ScreenWakeLockAPI", "keeps the person's screen on"},
    {Switch::Feature, "AsyncClipboardAPI", "the desktop's clipboard"},
    {Switch::Feature, "PointerLock", "takes the person's pointer"},
    {Switch::Feature, "ScreenOrientationLockingAPI", "the device's screen"},
    {Switch::Feature, "ContactPickerAPI", "the person's contacts"},
    {Switch::Feature, "AppBadge", "a badge on the desktop"},
    {Switch::Feature, "WebXR", "virtual reality devices"},
    {Switch::Feature, "PaymentRequest", "the desktop's payment dialog"},
    {Switch::Feature, "WebGPU", "GPU access"},
    {Switch::Feature, "WebTransport", "connections outside the page's loads"},
};

// Sets the table's switches off in `settings`.
void SwitchOffUnneeded(WebKitSettings* settings) {
    // The engine's feature list, made once; it is the same for every view.
    static WebKitFeatureList* const features = webkit_settings_get_all_features();
    for (const SwitchedOff& row : kSwitchedOff) {
        if (row.kind == Switch::Setting) {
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
