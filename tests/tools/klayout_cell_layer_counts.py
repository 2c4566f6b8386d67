# Prints, for every cell and layer of a layout, the shapes klayout reads:
#   <cell>\t<layer>/<datatype>\t<polygons+boxes>\t<paths>\t<texts>
# Run: klayout -b -r klayout_cell_layer_counts.py -rd file=<layout>
import pya

layout = pya.Layout()
layout.read(file)
for cell in layout.each_cell():
    for li in layout.layer_indexes():
        info = layout.get_info(li)
        area = paths = texts = 0
        for shape in cell.shapes(li).each():
            if shape.is_box() or shape.is_polygon() or shape.is_simple_polygon():
                area += 1
            elif shape.is_path():
                paths += 1
            elif shape.is_text():
                texts += 1
        if area or paths or texts:
            print("%s\t%d/%d\t%d\t%d\t%d" % (cell.name, info.layer, info.datatype, area, paths, texts))
