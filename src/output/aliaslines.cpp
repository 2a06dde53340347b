// Alias line generation (declared in aliaslines.h).

#include "output/aliaslines.h"

#include "table/aliaschecks.h"
#include "table/lookalikes.h"
#include "table/loops.h"
#include "text/text.h"

namespace rostrel {

AliasLines AliasLines::build(const AliasTable &table, const QString &source, Problems &problems, MapForm form)
{
    AliasLines built;
    built.source = table;
    AliasRowChecker checker(source, problems, form);
    checker.reserve(table.size());
    built.lines.reserve(table.size());
    bool blankWritten = false;
    const qsizetype ahead = 16; // rows: far enough for the memory to come
    for (qsizetype i = 0; i < table.size(); ++i) {
        if (i + ahead < table.size())
            checker.prefetch(table, i + ahead);
        if (table.hasTag(i, "A")) {
            bool quote = false;
            if (!checker.accepts(table, i, quote))
                continue;
            built.lines.append({quint32(i),
                                form == MapForm::Virtual ? VirtualAlias
                                        : quote          ? QuotedAlias
                                                         : Alias});
            blankWritten = false;
        } else if (table.hasTag(i, "C")) {
            built.lines.append({quint32(i), Comment});
            blankWritten = false;
        } else if (table.hasTag(i, "B") && !blankWritten) {
            built.lines.append({quint32(i), Blank});
            blankWritten = true;
        }
    }
    findLookalikes(table, checker.aliasRows(), source, problems);
    findLoops(table, checker.aliasRows(), checker.rowsWithLocalMembers(), source, problems);
    return built;
}

void AliasLines::appendLine(qsizetype i, QByteArray &out) const
{
    const Line &line = lines.at(i);
    const qsizetype row = line.row;
    switch (line.kind) {
    case Alias:
    case QuotedAlias:
    case VirtualAlias:
        if (line.kind == QuotedAlias)
            out += '"' + source.cell(row, 1).toByteArray() + '"';
        else if (line.kind == VirtualAlias)
            out += virtualKey(source.cell(row, 1));
        else
            out += source.cell(row, 1);
        out += line.kind == VirtualAlias ? "\t" : ":\t";
        for (qsizetype j = 2; j < source.cellCount(row); ++j) {
            if (j > 2)
                out += ", ";
            out += source.cell(row, j);
        }
        return;
    case Comment:
        out += "# ";
        for (qsizetype k = 1; k < source.cellCount(row); ++k) {
            out += source.cell(row, k);
            out += ' ';
        }
        return;
    case Blank:
        return;
    }
}

QByteArray AliasLines::line(qsizetype i) const
{
    QByteArray out;
    appendLine(i, out);
    return out;
}

bool AliasLines::forEachChunk(const std::function<bool(QByteArrayView)> &take) const
{
    const qsizetype chunk = 64 * 1024;
    QByteArray bytes;
    bytes.reserve(chunk + 4096);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        appendLine(i, bytes);
        bytes += '\n';
        if (bytes.size() >= chunk) {
            if (!take(bytes))
                return false;
            bytes.resize(0);
        }
    }
    return bytes.isEmpty() || take(bytes);
}

QStringList AliasLines::toStringList() const
{
    QStringList texts;
    texts.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        texts.append(decodedUtf8(line(i)));
    return texts;
}

QStringList buildAliasLines(const AliasTable &table, const QString &source, Problems &problems)
{
    return AliasLines::build(table, source, problems).toStringList();
}

} // namespace rostrel
