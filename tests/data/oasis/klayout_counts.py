# Per-cell element counts of every OASIS file under a directory as klayout
# reads them, written to klayout_counts.txt beside this script:
#   <relative path> TAB <cell> TAB <shapes> TAB <texts> TAB <instances>
# Shapes and texts count every array member; instances count every member of
# an instance array. A file klayout refuses gets one line:
#   <relative path> TAB ! TAB <first line of klayout's message>
# Run: klayout -b -r klayout_counts.py -rd data=<../shared/data> -rd out=<file>
import os
import pya

paths = []
for root, _, files in os.walk(data):
    for f in files:
        if f.endswith(".oas") or f.endswith(".oas.gz"):
            paths.append(os.path.relpath(os.path.join(root, f), data))

with open(out, "w") as o:
    for rel in sorted(paths):
        layout = pya.Layout()
        try:
            layout.read(os.path.join(data, rel))
        except Exception as e:
            o.write("%s\t!\t%s\n" % (rel, str(e).splitlines()[0] if str(e) else "error"))
            continue
        for cell in layout.each_cell():
            shapes = texts = 0
            for li in layout.layer_indexes():
                for s in cell.shapes(li).each():
                    if s.is_text():
                        texts += 1
                    else:
                        shapes += 1
            insts = 0
            for inst in cell.each_inst():
                insts += inst.cell_inst.size()
            if shapes or texts or insts:
                o.write("%s\t%s\t%d\t%d\t%d\n" % (rel, cell.name, shapes, texts, insts))
