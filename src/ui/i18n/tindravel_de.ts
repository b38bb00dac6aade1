<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>FeaturesView</name>
    <message>
        <source>Features</source>
        <translation>Funktionen</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Tindravel</source>
        <translation>Tindravel</translation>
    </message>
</context>
<context>
    <name>PanelView</name>
    <message>
        <source>Tindravel</source>
        <translation>Tindravel</translation>
    </message>
    <message>
        <source>Routes</source>
        <translation>Routen</translation>
    </message>
    <message>
        <source>Stats</source>
        <translation>Statistik</translation>
    </message>
    <message>
        <source>Features</source>
        <translation>Funktionen</translation>
    </message>
    <message>
        <source>Up: %1</source>
        <translation>Laufzeit: %1</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>RelayReachability</name>
    <message>
        <source>No answer from the relay since %1</source>
        <translation>Keine Antwort vom Relay seit %1</translation>
    </message>
    <message>
        <source>No answer from the relay</source>
        <translation>Keine Antwort vom Relay</translation>
    </message>
</context>
<context>
    <name>RoutesView</name>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Routes</source>
        <translation>Routen</translation>
    </message>
    <message>
        <source>current</source>
        <translation>aktuell</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Teilen</translation>
    </message>
    <message>
        <source>80% Loss</source>
        <translation>80% Verlust</translation>
    </message>
</context>
<context>
    <name>SegmentedPicker</name>
    <message>
        <source>Tabs</source>
        <translation>Reiter</translation>
    </message>
</context>
<context>
    <name>ServerCard</name>
    <message>
        <source>Download</source>
        <translation>Empfangen</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Gesendet</translation>
    </message>
</context>
<context>
    <name>StatsView</name>
    <message>
        <source>Stats</source>
        <translation>Statistik</translation>
    </message>
    <message>
        <source>No active servers</source>
        <translation>Keine aktiven Server</translation>
    </message>
</context>
<context>
    <name>TindravelApp</name>
    <message>
        <source>Tindravel</source>
        <translation>Tindravel</translation>
    </message>
</context>
<context>
    <name>TrayController</name>
    <message>
        <source>Tindravel</source>
        <translation>Tindravel</translation>
    </message>
    <message>
        <source>Open Tindravel</source>
        <translation>Tindravel öffnen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Tindravel — no answer from the relay</source>
        <translation>Tindravel — keine Antwort vom Relay</translation>
    </message>
</context>
</TS>
