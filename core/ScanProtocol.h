#pragma once

/** The names both ends of a plug-in scan agree on: the plug-in's
    `PluginScanMasterProcess` and Torvisk's `PluginScanSlaveProcess`.

    They talk over JUCE's child-process channel. Torvisk is started with the
    single argument "--scan:" + pipe name; each request is one "SCAN" XML
    document, each answer one "FOUND" element carrying the request's id and a
    "PLUGIN" child per instrument found. Header-only, because Torvisk includes
    it without linking anything of the plug-in. */
struct ScanProtocol
{
    static constexpr const char* channelId = "scan";

    /** Pipe time-out and ping watchdog of both sides (the channel's default). */
    static constexpr int channelTimeoutMs = 8000;

    static constexpr const char* requestTag = "SCAN";
    static constexpr const char* replyTag = "FOUND";

    static constexpr const char* idAttribute = "id";
    static constexpr const char* typeAttribute = "type";
    static constexpr const char* fileAttribute = "file";
};
