bd = "x"
def build():
    setupTypeTable([
        "ResourceOwner",
    ])
    F = create(0, 
    pa = create(0, "pa")
