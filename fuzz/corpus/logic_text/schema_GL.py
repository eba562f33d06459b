import sys
sys.path.append("../game") 
from pygl import *

class DMI_AND_Data_Ref:
	name="DMI_AND_Data_Ref"
	def __init__(self,dmi=None,data=None):
		self.dmi=dmi
		self.data=data
	@staticmethod
	def getTypeName():
		return DMI_AND_Data_Ref.name
	@staticmethod
	def isProvider():
		return False
DMI_AND_Data_Ref.typ=DMI_AND_Data_Ref

class Focus:
	name="Focus"
	def __init__(self):
		pass
	@staticmethod
	def getTypeName():
		return Focus.name
	@staticmethod
	def isProvider():
		return False
Focus.typ=Focus

class Contact:
	name="Contact"
	def __init__(self):
		pass
	@staticmethod
	def getTypeName():
		return Contact.name
	@staticmethod
	def isProvider():
		return False
Contact.typ=Contact

class LateType7(GLTarget):
	GL=[
	]

class TestCounter(GLTarget):
	def add(self): pass
	def set(self,data): pass
	def setFlag(self,data): pass
	GL=[
		Property("value",int,0),
		Property("step",int,1),
		Property("limit",int,0),
		Property("ratio",float,0.500),
		Property("label",str,"count"),
		Property("target",ObjectSelector(GLTarget,True),None),
		Slot(add),
		Slot(set,int),
		Slot(setFlag,bool),
		Signal("changed",int),
		Signal("done"),
		Signal("text",str),
	]

class TestDoubler(TestCounter):
	def twice(self,data): pass
	GL=[
		Slot(twice,int),
		Signal("twice",int),
	]

class TestRelayX2(GLTarget):
	def in_0(self,data): pass
	def in_1(self,data): pass
	GL=[
		Property("gain_0",int,1),
		Property("gain_1",int,1),
		Slot(in_0,int),
		Slot(in_1,int),
		Signal("out_0",int),
		Signal("out_1",int),
	]

class TestRelayX4(GLTarget):
	def in_0(self,data): pass
	def in_1(self,data): pass
	def in_2(self,data): pass
	def in_3(self,data): pass
	GL=[
		Property("gain_0",int,1),
		Property("gain_1",int,1),
		Property("gain_2",int,1),
		Property("gain_3",int,1),
		Slot(in_0,int),
		Slot(in_1,int),
		Slot(in_2,int),
		Slot(in_3,int),
		Signal("out_0",int),
		Signal("out_1",int),
		Signal("out_2",int),
		Signal("out_3",int),
	]

class TestRelayX8(GLTarget):
	def in_0(self,data): pass
	def in_1(self,data): pass
	def in_2(self,data): pass
	def in_3(self,data): pass
	def in_4(self,data): pass
	def in_5(self,data): pass
	def in_6(self,data): pass
	def in_7(self,data): pass
	GL=[
		Property("gain_0",int,1),
		Property("gain_1",int,1),
		Property("gain_2",int,1),
		Property("gain_3",int,1),
		Property("gain_4",int,1),
		Property("gain_5",int,1),
		Property("gain_6",int,1),
		Property("gain_7",int,1),
		Slot(in_0,int),
		Slot(in_1,int),
		Slot(in_2,int),
		Slot(in_3,int),
		Slot(in_4,int),
		Slot(in_5,int),
		Slot(in_6,int),
		Slot(in_7,int),
		Signal("out_0",int),
		Signal("out_1",int),
		Signal("out_2",int),
		Signal("out_3",int),
		Signal("out_4",int),
		Signal("out_5",int),
		Signal("out_6",int),
		Signal("out_7",int),
	]

class TestTicker(GLTarget):
	def start(self): pass
	def stop(self): pass
	GL=[
		Property("processEnabled",BoolProvider(),True),
		Property("ticks",int,0),
		Slot(start),
		Slot(stop),
		Signal("tick",int),
	]

