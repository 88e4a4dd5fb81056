#pragma once

// What the small lilv hosts of the tests give the LV2 plug-in: URIDs, the
// options JUCE's LV2 wrapper requires (block lengths, sample rate), the
// features, and lilv's world with the plug-in found in it (LV2_PATH).

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>

constexpr auto pluginUri = "https://kestrune.com/plugins/whirlcut";

/** The URID map and unmap a host provides. */
struct UridMap
{
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }

    static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        for (const auto& [uri, id] : static_cast<UridMap*> (handle)->ids)
            if (id == urid)
                return uri.c_str();
        return nullptr;
    }

    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, map };
    LV2_URID_Unmap unmapFeature { this, unmap };
    LV2_URID operator() (const char* uri) { return map (this, uri); }
};

/** A host's side of the plug-in; `plugin` is null where lilv does not find it. */
struct LilvHost
{
    LilvHost (int32_t blockLength, float sampleRate)
        : maxBlock (blockLength), rate (sampleRate)
    {
        lilv_world_load_all (world);
        auto* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }

    ~LilvHost() { lilv_world_free (world); }

    LilvHost (const LilvHost&) = delete;
    LilvHost& operator= (const LilvHost&) = delete;

    UridMap urids;
    const int32_t maxBlock;
    const float rate;
    const LV2_Options_Option options[4] {
        { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids (LV2_PARAMETERS__sampleRate), sizeof (float), urids (LV2_ATOM__Float), &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
};
