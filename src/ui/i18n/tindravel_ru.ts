<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>FeaturesView</name>
    <message>
        <source>Features</source>
        <translation>Функции</translation>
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
        <translation>Маршруты</translation>
    </message>
    <message>
        <source>Stats</source>
        <translation>Статистика</translation>
    </message>
    <message>
        <source>Features</source>
        <translation>Функции</translation>
    </message>
    <message>
        <source>Up: %1</source>
        <translation>В работе: %1</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
</context>
<context>
    <name>RelayReachability</name>
    <message>
        <source>No answer from the relay since %1</source>
        <translation>Нет ответа от ретранслятора с %1</translation>
    </message>
    <message>
        <source>No answer from the relay</source>
        <translation>Нет ответа от ретранслятора</translation>
    </message>
</context>
<context>
    <name>RoutesView</name>
    <message>
        <source>Refresh</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Routes</source>
        <translation>Маршруты</translation>
    </message>
    <message>
        <source>current</source>
        <translation>текущий</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Раздача</translation>
    </message>
    <message>
        <source>80% Loss</source>
        <translation>Потери 80%</translation>
    </message>
</context>
<context>
    <name>SegmentedPicker</name>
    <message>
        <source>Tabs</source>
        <translation>Вкладки</translation>
    </message>
</context>
<context>
    <name>ServerCard</name>
    <message>
        <source>Download</source>
        <translation>Приём</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Отдача</translation>
    </message>
</context>
<context>
    <name>StatsView</name>
    <message>
        <source>Stats</source>
        <translation>Статистика</translation>
    </message>
    <message>
        <source>No active servers</source>
        <translation>Нет активных серверов</translation>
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
        <translation>Открыть Tindravel</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Tindravel — no answer from the relay</source>
        <translation>Tindravel — нет ответа от ретранслятора</translation>
    </message>
</context>
</TS>
