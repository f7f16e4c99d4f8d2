"""The split rule of a batch at its patch-code separator sheets (README.md): T (label 5) and 2 start a
document, 3 starts a batch, other types split nothing; every page with a patch code is dropped."""

DOCUMENT = (5, 2)
BATCH = (3,)


def split(labels):
    """Batches of documents of page indexes from the label of each page (0: none), in page order."""
    batches = [[[]]]
    for index, label in enumerate(labels):
        if label in BATCH:
            batches.append([[]])
        elif label in DOCUMENT:
            batches[-1].append([])
        elif label == 0:
            batches[-1][-1].append(index)
    return [[doc for doc in batch if doc] for batch in batches if any(batch)]
