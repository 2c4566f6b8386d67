# For each result named in `list`: the area of the symmetric difference of
# the before and after regions, exact and sized by -1 (dbu^2), and the
# areas of both.
import pya


def region(path):
    r = pya.Region()
    try:
        for line in open(path):
            v = [int(x) for x in line.split()]
            if len(v) >= 6:
                r.insert(pya.Polygon([pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)], True))
    except IOError:
        pass
    return r


for name in open(list):
    name = name.strip()
    b = region(before + "/" + name)
    a = region(after + "/" + name)
    x = b ^ a
    print("%s xor %d beyond-a-unit %d area %d -> %d" % (name, x.area(), x.sized(-1).area(),
                                                       b.area(), a.area()))
