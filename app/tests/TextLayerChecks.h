// Checks of recognised text: the pane's lines against a page's known lines, and the text objects of a
// double-layer OFD page (as the independent OFD reader prints them) against the page's truth characters.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace textcheck {

// The known lines in order: each truth line is closest to a pane line below that of the line before,
// within a quarter of its characters; rate(truth line, pane line) is the error rate in per cent.
template <typename Rate>
void expectLinesInOrder(const QString& truth, const QString& pane, Rate rate) {
    const QStringList paneLines = pane.split('\n', Qt::SkipEmptyParts);
    int previous = -1;
    for (const QString& line : truth.split('\n')) {
        int best = -1;
        double bestRate = 1e9;
        for (int j = 0; j < paneLines.size(); ++j) {
            const double r = rate(line, paneLines[j]);
            if (r < bestRate) bestRate = r, best = j;
        }
        EXPECT_GT(best, previous) << line.toStdString();
        EXPECT_LE(bestRate, 25.0) << line.toStdString();
        previous = best;
    }
}

// The truth's lines of a document, joined by newlines.
inline QString truthLines(const QJsonObject& document) {
    QStringList lines;
    for (const QJsonValue& l : document["lines"].toArray()) lines << l.toObject()["text"].toString();
    return lines.join('\n');
}

inline QList<double> numbers(const QJsonValue& v) {
    QList<double> out;
    for (const QJsonValue& x : v.toArray()) out << x.toDouble();
    return out;
}

struct Layer {
    QString joined;   // the text objects' codes in order
    int matched = 0;  // objects paired with a truth character of the same code, in order
    int inRows = 0;   // of them, within the character's ink rows
    int placed = 0;   // of them, with the object's centre within the character's columns
    int truth = 0;    // truth characters other than spaces
};

// Checks a page's objects: text objects first, then the one image object of the page, whose pixels are
// widthPx x heightPx; each text object's size equals its height. Text objects are paired in order with
// the truth characters of the same code (a longest common subsequence, so that misread runs do not
// shift the pairs); the pairs within the character's ink rows, `tolerancePx` pixels either way, and
// those with the object's centre within its columns are counted (the engine's boxes are character cells,
// wider and taller than the ink of narrow letters and punctuation); the pairs outside the rows are printed.
inline Layer checkTextLayer(const QJsonArray& objects, const QJsonObject& document, double widthPx,
                            double heightPx, double tolerancePx) {
    Layer layer;
    if (objects.isEmpty()) {
        ADD_FAILURE() << "no objects";
        return layer;
    }
    EXPECT_EQ(objects.last().toObject()["kind"].toString(), "image");
    const QList<double> image = numbers(objects.last().toObject()["boundary"]);
    const double sx = image[2] / widthPx, sy = image[3] / heightPx;
    struct Char {
        QString c;
        double box[4];
    };
    QVector<Char> truth;
    for (const QJsonValue& line : document["lines"].toArray())
        for (const QJsonValue& ch : line["chars"].toArray()) {
            if (ch["c"].toString().trimmed().isEmpty()) continue;
            const QJsonArray b = ch["box"].toArray();
            truth.push_back({ch["c"].toString(),
                             {image[0] + b[0].toDouble() * sx, image[1] + b[1].toDouble() * sy,
                              image[0] + b[2].toDouble() * sx, image[1] + b[3].toDouble() * sy}});
        }
    layer.truth = truth.size();
    const int n = objects.size() - 1, m = truth.size();
    QStringList codes;
    for (int i = 0; i < n; ++i) {
        const QJsonObject o = objects[i].toObject();
        EXPECT_EQ(o["kind"].toString(), "text") << "object " << i;
        codes << o["text"].toString();
        layer.joined += codes.last();
        EXPECT_NEAR(o["size"].toDouble(), numbers(o["boundary"])[3], 1e-3);
    }
    // lcs[i][j]: the longest common subsequence of codes[i..] and truth[j..].
    std::vector<int> lcs(static_cast<size_t>((n + 1) * (m + 1)), 0);
    auto at = [&](int i, int j) -> int& { return lcs[static_cast<size_t>(i * (m + 1) + j)]; };
    for (int i = n - 1; i >= 0; --i)
        for (int j = m - 1; j >= 0; --j)
            at(i, j) = codes[i] == truth[j].c ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    const double tolerance = tolerancePx * sy;
    for (int i = 0, j = 0; i < n && j < m;) {
        if (codes[i] == truth[j].c && at(i, j) == at(i + 1, j + 1) + 1) {
            const QList<double> b = numbers(objects[i].toObject()["boundary"]);  // x, y, w, h
            const double* box = truth[j].box;
            const bool rows = b[1] >= box[1] - tolerance && b[1] + b[3] <= box[3] + tolerance;
            layer.inRows += rows;
            if (!rows)
                std::printf("%s at y %.2f height %.2f, truth %.2f to %.2f\n", codes[i].toUtf8().constData(),
                            b[1], b[3], box[1], box[3]);
            const double cx = b[0] + b[2] / 2;
            layer.placed += cx >= box[0] - tolerance && cx <= box[2] + tolerance;
            ++layer.matched;
            ++i, ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return layer;
}

// The text objects (all objects but the last, the page's image) whose Boundary (x, y, w, h) has no
// positive width or height or does not lie inside the image's Boundary and the page's box; each printed.
inline int boundariesOutside(const QJsonArray& objects, const QList<double>& pageBox) {
    if (objects.isEmpty() || pageBox.size() != 4) return -1;
    const QList<double> image = numbers(objects.last().toObject()["boundary"]);
    const double eps = 1e-3;
    const double left = std::max(image[0], pageBox[0]), top = std::max(image[1], pageBox[1]);
    const double right = std::min(image[0] + image[2], pageBox[0] + pageBox[2]);
    const double bottom = std::min(image[1] + image[3], pageBox[1] + pageBox[3]);
    int bad = 0;
    for (int i = 0; i + 1 < objects.size(); ++i) {
        const QList<double> b = numbers(objects[i].toObject()["boundary"]);
        if (b.size() == 4 && b[2] > 0 && b[3] > 0 && b[0] >= left - eps && b[1] >= top - eps &&
            b[0] + b[2] <= right + eps && b[1] + b[3] <= bottom + eps)
            continue;
        ++bad;
        QStringList v;
        for (double x : b) v << QString::number(x);
        std::printf("text object %d: Boundary %s\n", i, v.join(' ').toUtf8().constData());
    }
    return bad;
}

}  // namespace textcheck
